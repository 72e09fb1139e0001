#!/usr/bin/env bash
# The program's window on a real X server (Xvfb) through the SDL2 backend:
# titled "main", a 512 x 512 client area under a 20-pixel menu bar; F2 opens
# the settings dialog as a window of its own, which has the keyboard focus;
# Esc cancels it, the focus returns to the main window, and Esc there closes
# the program with exit code 0 - with no window manager and no focusing by
# the test. Skipped (77) without Xvfb or xdotool.
set -u
program=$1 media=$2 out=$3
. "$(dirname "$0")/time_limits.sh"
for tool in xvfb-run xdotool xwininfo; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool not installed"; exit 77; }
done
rm -rf "$out" && mkdir -p "$out"
cd "$media"
unset SDL_VIDEODRIVER

# Runs inside the X session: start the program, find its window, measure it,
# open the dialog with F2, close it with Esc, then Esc again ends the program.
# The session has no window manager and the script never sets the focus:
# the keys reach the dialog and then the main window only because the
# program hands the focus to each. Each wait polls for its event until the
# program ends or the session's time is up; the program may still be
# building its resources, so nothing is expected by a fixed time.
cat >"$out/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -u
program=$1 out=$2 limit=$3
deadline=$(( $(date +%s) + limit ))
# No time limit of its own: only a close, the Esc below, ends the program.
"$program" >"$out/stdout" 2>"$out/stderr" </dev/null &
pid=$!
alive() { kill -0 $pid 2>/dev/null; }
in_time() { [ "$(date +%s)" -lt "$deadline" ]; }
# window NAME: the id of the visible window titled NAME, once there is one.
window() {
  local id
  while alive && in_time; do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}
shown() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
give_up() { echo "$1" >"$out/result"; kill $pid 2>/dev/null; wait $pid; exit 0; }
id=$(window main) || give_up "no window titled main"
xwininfo -id "$id" >"$out/wininfo"
# The program reads its keys once its resources are built; until then F2 waits in its queue.
xdotool key F2 2>/dev/null
dialog=$(window 'Direct3D Settings') || dialog=
[ -z "$dialog" ] && alive && give_up "F2 opened no window titled Direct3D Settings within $limit s"
[ -z "$dialog" ] && give_up "the program ended before F2 opened the settings dialog"
xwininfo -id "$dialog" >"$out/dialoginfo"
while alive && in_time && ! focused "$dialog"; do sleep 0.2; done
focused "$dialog" || give_up "the settings dialog never had the keyboard focus"
xdotool key Escape 2>/dev/null
while alive && in_time && shown "$dialog"; do sleep 0.2; done
alive || give_up "the Esc meant for the dialog ended the program"
shown "$dialog" && give_up "Esc did not close the settings dialog within $limit s"
# The focus comes back to the main window from the program, nobody else,
# as the dialog goes: a twentieth of the session's time is plenty.
soon=$(( $(date +%s) + limit / 20 ))
while alive && [ "$(date +%s)" -lt "$soon" ] && ! focused "$id"; do sleep 0.2; done
focused "$id" || give_up "the main window did not get the keyboard focus back after the dialog"
start=$(date +%s)
xdotool key Escape 2>/dev/null
while alive && in_time; do sleep 0.2; done
alive && give_up "Esc sent to the main window did not end the program within $limit s"
wait $pid
echo "exit $? after $(( $(date +%s) - start )) s" >"$out/result"
SESSION
chmod +x "$out/session.sh"
session_limit=$(limit 600)
timeout -k 10 $(( session_limit + 60 )) xvfb-run -a -s "-screen 0 1024x768x24" "$out/session.sh" "$program" "$out" "$session_limit"
fail() { echo "FAIL: $*"; for f in result wininfo stdout stderr; do echo "--- $f"; cat "$out/$f" 2>/dev/null; done; exit 1; }
[ -f "$out/result" ] || fail "the X session did not finish"
read -r word code _ <"$out/result"
[ "$word" = "exit" ] || fail "$(cat "$out/result")"
[ "$code" -eq 0 ] || fail "exit code $code"
if grep -q "using the virtual display" "$out/stderr"; then fail "the SDL2 backend did not open the X display"; fi
width=$(awk '/Width:/ {print $2}' "$out/wininfo")
height=$(awk '/Height:/ {print $2}' "$out/wininfo")
[ "$width" = 512 ] || fail "window width $width, expected the 512-pixel client area"
[ "$height" = 532 ] || fail "window height $height, expected a 512-pixel client area under a 20-pixel menu bar"
[ -s "$out/dialoginfo" ] || fail "F2 did not open a window titled \"Direct3D Settings\""
dialogSize="$(awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}' "$out/dialoginfo")"
echo "ok: window \"main\" ${width}x${height} (menu bar and 512 x 512 client); F2 opened \"Direct3D Settings\" (${dialogSize}) with the focus; Esc closed it, the focus came back, Esc ended the program, exit 0"
