#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb, which ends with it.
# Exits 77 (skipped) when no Xvfb can start.
#   with_xvfb.sh COMMAND [ARG...]
set -u
skip() { echo "skipped: $*"; exit 77; }
command -v Xvfb >/dev/null || skip "Xvfb is not installed"
work=$(mktemp -d)
source "$(dirname "$0")/../x11/xvfb.sh"
cleanup() {
  for p in "${xvfb_pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb 640x480
"$@"
