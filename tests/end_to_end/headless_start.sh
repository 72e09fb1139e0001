#!/usr/bin/env bash
# Starts the program on the virtual display as `make run` does without a
# screen, and checks what a user would see: the exit code, the message box
# lines on standard error, and the captured last frame.
set -u
program=$1 media=$2 out=$3
rm -rf "$out" && mkdir -p "$out"
cd "$media"

"$program" --headless --frames 1 --seconds 20 --capture "$out/last.png" >"$out/stdout" 2>"$out/stderr" </dev/null
code=$?
fail() { echo "FAIL: $*"; echo "--- stdout"; cat "$out/stdout"; echo "--- stderr"; cat "$out/stderr"; exit 1; }

[ "$code" -eq 0 ] || fail "exit code $code, expected 0"
grep -q "This sample will now exit." "$out/stderr" || fail "no fatal message box on standard error"
# Only the first fatal message of a process is shown.
[ "$(grep -c "This sample will now exit." "$out/stderr")" -eq 1 ] || fail "more than one fatal message"
if grep -q "captured" "$out/stdout"; then
  [ -s "$out/last.png" ] || fail "capture reported but no file"
  file_type=$(head -c 8 "$out/last.png" | od -An -tx1 | tr -d ' \n')
  [ "$file_type" = "89504e470d0a1a0a" ] || fail "capture is not a PNG"
fi
echo "ok: exit 0, one fatal message"
