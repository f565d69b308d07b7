#!/usr/bin/python3
"""Reads an animated GIF with Pillow, an independent decoder, and writes
what a viewer shows: one line per frame with its delay in milliseconds,
and each frame's whole picture as raw RGB bytes in OUTDIR/N.rgb.
    read_gif.py FILE.gif OUTDIR
First line: "frames N WIDTHxHEIGHT loop L" (L is -1 without a loop block).
"""
import os
import sys

from PIL import Image

path, out = sys.argv[1], sys.argv[2]
with Image.open(path) as im:
    print(f"frames {im.n_frames} {im.width}x{im.height} loop {im.info.get('loop', -1)}")
    for n in range(im.n_frames):
        im.seek(n)
        print(im.info.get("duration", 0))
        with open(os.path.join(out, f"{n}.rgb"), "wb") as f:
            f.write(im.convert("RGB").tobytes())
