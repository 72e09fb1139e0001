#!/usr/bin/env bash
# Starts the program on the virtual display as `make run` does without a
# screen and checks what a user would see in the captured last frame: the
# menu bar, the thumbnails down the left edge (height map, then cover maps),
# the lit terrain, and the yellow status lines; exit code 0 and no message box.
set -u
program=$1 media=$2 out=$3 probe=$4
. "$(dirname "$0")/time_limits.sh"
rm -rf "$out" && mkdir -p "$out"
cd "$media"

# Three frames end the run; the time limit only guards against a hang.
timeout -k 10 "$(limit 400)" "$program" --headless --frames 3 --capture "$out/last.png" >"$out/stdout" 2>"$out/stderr" </dev/null
code=$?
fail() { echo "FAIL: $*"; echo "--- stdout"; cat "$out/stdout"; echo "--- stderr"; cat "$out/stderr"; echo "--- probe"; cat "$out/probe" 2>/dev/null; exit 1; }

[ "$code" -eq 124 ] && fail "no exit within $(limit 400) s"
[ "$code" -eq 0 ] || fail "exit code $code, expected 0"
if grep -q "This sample will now exit\|\[error\]\|\[notice\]" "$out/stderr"; then fail "a message box was shown"; fi
grep -q "captured" "$out/stdout" || fail "no frame was captured"
# Regions: bar, source thumbnail, first cover map thumbnail, terrain, status lines.
"$probe" "$out/last.png" 0 0 512 20  0 20 128 148  0 148 128 276  200 170 500 400  128 452 512 532 >"$out/probe" ||
  fail "the capture cannot be read"
read -r _ width height < <(sed -n 1p "$out/probe")
[ "$width" = 512 ] && [ "$height" = 532 ] || fail "capture is ${width}x${height}, expected 512x532 (menu bar and client area)"
region() { sed -n "$(( $1 + 1 ))p" "$out/probe"; }
field() { region "$1" | awk -v name="$2" '{ for (i = 1; i < NF; i++) if ($i == name) print $(i + 1) }'; }
[ "$(field 1 mean)" -gt 200 ] || fail "the menu bar is not drawn: $(region 1)"
[ "$(field 2 lit)" -gt 8000 ] || fail "the height map thumbnail is dark: $(region 2)"
[ "$(field 3 lit)" -gt 8000 ] || fail "the first cover map thumbnail is dark: $(region 3)"
[ "$(field 4 lit)" -gt 20000 ] || fail "no terrain in the middle of the frame: $(region 4)"
[ "$(field 5 yellow)" -gt 300 ] || fail "no yellow status text: $(region 5)"
echo "ok: exit 0, menu bar, thumbnails, terrain and status text in the capture"
