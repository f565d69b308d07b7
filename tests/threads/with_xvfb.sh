#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb, which ends with it.
# Exits 77 (skipped) when no Xvfb can start.
#   with_xvfb.sh COMMAND [ARG...]
set -u
source "$(dirname "$0")/../x11/xvfb.sh"
need_tools Xvfb
start_xvfb 640x480
"$@"
