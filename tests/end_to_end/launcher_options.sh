#!/usr/bin/env bash
# The launcher's own options: help, and clear errors with exit code 2.
set -u
program=$1
fail() { echo "FAIL: $*"; exit 1; }

out=$("$program" --help 2>&1); code=$?
[ "$code" -eq 0 ] || fail "--help exited $code"
for opt in --headless --frames --seconds --capture --capture-dir --script --help; do
  grep -q -- "$opt" <<<"$out" || fail "--help does not mention $opt"
done

check_error() {
  local expect=$1; shift
  local err code
  err=$("$program" "$@" 2>&1 >/dev/null </dev/null); code=$?
  [ "$code" -eq 2 ] || fail "'$*' exited $code, expected 2"
  grep -qi -- "$expect" <<<"$err" || fail "'$*' said '$err', expected it to mention '$expect'"
}
check_error "--bogus" --bogus
check_error "--frames" --frames
check_error "--frames" --frames zero
check_error "--seconds" --seconds -1
check_error "script" --headless --script /nonexistent/script.txt
echo "ok: help and option errors"
