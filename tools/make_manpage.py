#!/usr/bin/env python3
"""Writes the manual page qm4(1) from what `qm4 --help` and `qm4 --version`
print, so the page says what the program says and has no text of its own
but its name line.

    make_manpage.py QM4_BINARY OUTPUT.1

The help text: a usage line, a paragraph, then sections, each a title
ending in ":" and lines "  NAME  TEXT" (two blanks or more between), and
closing lines after the last section.
"""
import os
import re
import subprocess
import sys

SUMMARY = "an interpreter for a small C-like language for graphical and musical programs"


def roff(text):
    """Text as roff shows it literally."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def run(binary, option):
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    return subprocess.run([binary, option], check=True, capture_output=True, text=True, env=env).stdout


def main(binary, output):
    help_lines = run(binary, "--help").splitlines()
    version = run(binary, "--version").split()[-1]
    usage = help_lines[0].removeprefix("usage: qm4").strip()
    page = [
        f'.TH QM4 1 "" "qm4 {version}" "User Commands"',
        ".SH NAME",
        f"qm4 \\- {roff(SUMMARY)}",
        ".SH SYNOPSIS",
        f".B qm4\n{roff(usage)}",
        ".SH DESCRIPTION",
    ]
    rest = help_lines[1:]
    closing = []
    in_section = False
    for line in rest:
        if not line.strip():
            continue
        if re.fullmatch(r"[A-Z][^:]*:", line):
            page.append(f'.SH "{line[:-1].upper()}"')
            in_section = True
            continue
        entry = re.fullmatch(r"  (\S.*?)\s{2,}(\S.*)", line)
        if in_section and entry:
            page += [".TP", f".B {roff(entry.group(1))}", roff(entry.group(2))]
        elif in_section:
            closing.append(line)
        else:
            page.append(roff(line))
    if closing:
        page.append(".SH \"SEE ALSO\"")
        page += [roff(line) for line in closing]
        page.append("The installed copy lies in share/doc/qm4 beside the examples.")
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(page) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
