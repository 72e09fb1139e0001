#!/usr/bin/env bash
# Starts the program on a real X server (Xvfb) through the SDL2 backend and
# checks that it runs to its end with exit code 0. Skipped (77) without Xvfb.
# The program itself waits for its first frame before the 3 seconds count.
set -u
program=$1 media=$2 out=$3
. "$(dirname "$0")/time_limits.sh"
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run not installed"; exit 77; }
rm -rf "$out" && mkdir -p "$out"
cd "$media"
unset SDL_VIDEODRIVER
timeout -k 10 "$(limit 400)" xvfb-run -a -s "-screen 0 1024x768x24" "$program" --seconds 3 >"$out/stdout" 2>"$out/stderr" </dev/null
code=$?
fail() { echo "FAIL: $*"; echo "--- stdout"; cat "$out/stdout"; echo "--- stderr"; cat "$out/stderr"; exit 1; }
[ "$code" -eq 124 ] && fail "no exit within $(limit 400) s"
[ "$code" -eq 0 ] || fail "exit code $code"
if grep -q "using the virtual display" "$out/stderr"; then fail "the SDL2 backend did not open the X display"; fi
echo "ok: ran on the X server, exit 0"
