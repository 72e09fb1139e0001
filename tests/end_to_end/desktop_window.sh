#!/usr/bin/env bash
# The program's window on a real X server (Xvfb) through the SDL2 backend:
# titled "main", a 512 x 512 client area under a 20-pixel menu bar; F2 opens
# the settings dialog as a window of its own; Esc cancels it, and Esc then
# closes the program with exit code 0. Skipped (77) without Xvfb or xdotool.
set -u
program=$1 media=$2 out=$3
for tool in xvfb-run xdotool xwininfo; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool not installed"; exit 77; }
done
rm -rf "$out" && mkdir -p "$out"
cd "$media"
unset SDL_VIDEODRIVER

# Runs inside the X session: start the program, find its window, measure it, press Esc.
cat >"$out/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -u
program=$1 out=$2
# The time limit only guards against a hang; Esc must end the run long before it.
"$program" --seconds 120 >"$out/stdout" 2>"$out/stderr" </dev/null &
pid=$!
id=$(timeout 60 xdotool search --sync --onlyvisible --name '^main$' 2>/dev/null | head -n 1)
if [ -z "$id" ]; then echo "no window titled main" >"$out/result"; kill $pid; wait $pid; exit 0; fi
xwininfo -id "$id" >"$out/wininfo"
xdotool windowfocus --sync "$id" 2>/dev/null || true
xdotool key F2 2>/dev/null
dialog=$(timeout 60 xdotool search --sync --onlyvisible --name '^Direct3D Settings$' 2>/dev/null | head -n 1)
if [ -n "$dialog" ]; then xwininfo -id "$dialog" >"$out/dialoginfo"; xdotool windowfocus --sync "$dialog" 2>/dev/null || true; fi
start=$(date +%s)
# The program may still be building its resources; keep pressing until it goes.
for _ in $(seq 1 60); do
  kill -0 $pid 2>/dev/null || break
  xdotool key Escape 2>/dev/null
  sleep 1
  # Without a window manager nobody hands the focus back once the dialog is gone.
  [ -n "$dialog" ] && ! xwininfo -id "$dialog" >/dev/null 2>&1 && xdotool windowfocus "$id" 2>/dev/null
done
wait $pid
echo "exit $? after $(( $(date +%s) - start )) s" >"$out/result"
SESSION
chmod +x "$out/session.sh"
timeout 180 xvfb-run -a -s "-screen 0 1024x768x24" "$out/session.sh" "$program" "$out"
fail() { echo "FAIL: $*"; for f in result wininfo stdout stderr; do echo "--- $f"; cat "$out/$f" 2>/dev/null; done; exit 1; }
[ -f "$out/result" ] || fail "the X session did not finish"
read -r word code _ seconds _ <"$out/result"
[ "$word" = "exit" ] || fail "$(cat "$out/result")"
[ "$code" -eq 0 ] || fail "exit code $code"
[ "$seconds" -lt 100 ] || fail "Esc did not close the window (the time limit did)"
if grep -q "using the virtual display" "$out/stderr"; then fail "the SDL2 backend did not open the X display"; fi
width=$(awk '/Width:/ {print $2}' "$out/wininfo")
height=$(awk '/Height:/ {print $2}' "$out/wininfo")
[ "$width" = 512 ] || fail "window width $width, expected the 512-pixel client area"
[ "$height" = 532 ] || fail "window height $height, expected a 512-pixel client area under a 20-pixel menu bar"
[ -s "$out/dialoginfo" ] || fail "F2 did not open a window titled \"Direct3D Settings\""
dialogSize="$(awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}' "$out/dialoginfo")"
echo "ok: window \"main\" ${width}x${height} (menu bar and 512 x 512 client); F2 opened \"Direct3D Settings\" (${dialogSize}); Esc closed both, exit 0"
