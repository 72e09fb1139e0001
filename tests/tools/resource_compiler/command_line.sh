#!/bin/sh
# The resource compiler as the build runs it: a good script gives a
# registration source and exit 0; a broken one prints file(line,col): error:
# message, exits 1 and writes nothing. Usage: command_line.sh COMPILER WORKDIR
set -u
compiler=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }

printf '#include <windows.h>\n1 ACCELERATORS\nBEGIN\n    VK_F2, 7, VIRTKEY\nEND\n' > "$work/good.rc"
"$compiler" "$work/good.rc" "$work/good.cpp" 2> "$work/good.err" || fail "a good script failed: $(cat "$work/good.err")"
[ -s "$work/good.err" ] && fail "a good script printed: $(cat "$work/good.err")"
grep -q 'registerResource(ResourceType::Accelerator, MAKEINTRESOURCEA(1), bytesOf(kResource0));' "$work/good.cpp" ||
    fail "the registration source lacks the accelerator table"

printf '1 MENU\nBEGIN\n    MENUITEM "a", 1, BOLD\nEND\n' > "$work/bad.rc"
"$compiler" "$work/bad.rc" "$work/bad.cpp" 2> "$work/bad.err"
status=$?
[ "$status" -eq 1 ] || fail "a broken script exited with $status, not 1"
expected="$work/bad.rc(3,22): error: unknown menu item option 'BOLD' (expected CHECKED, GRAYED, INACTIVE, HELP, MENUBREAK or MENUBARBREAK)"
[ "$(cat "$work/bad.err")" = "$expected" ] || fail "the error was '$(cat "$work/bad.err")', not '$expected'"
[ -e "$work/bad.cpp" ] && fail "a broken script left an output file"

"$compiler" "$work/good.rc" 2> "$work/usage.err"
status=$?
[ "$status" -eq 2 ] || fail "a missing argument exited with $status, not 2"
grep -q '^usage: resource_compiler SCRIPT.rc OUTPUT.cpp$' "$work/usage.err" || fail "no usage line"
echo "PASS"
