#!/bin/sh
# CPU time per presented frame of the running scene on a real X server (Xvfb)
# with the SDL2 backend, start-up excluded: the CPU time (user + system, GNU
# time) of a run of 1 + N frames minus that of a run of one frame, over N.
# N doubles until the frames after start-up take at least MIN_SECONDS.
#
#   bench/desktop_frame_cpu.sh [BUILD_DIR]      (default: build)
#   FRAMES=600 MIN_SECONDS=20 SCREEN=1280x1024x24 taskset -c 0,1 bench/desktop_frame_cpu.sh
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
program="$build/covermap"
frames=${FRAMES:-600}
min_seconds=${MIN_SECONDS:-20}
screen=${SCREEN:-1280x1024x24}

for tool in Xvfb /usr/bin/time; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$0: $tool is not installed" >&2; exit 2; }
done
[ -x "$program" ] || { echo "$0: no program at $program (build it first)" >&2; exit 2; }

scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

# The first free display number from 90 on; -displayfd would need bash.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 "$screen" -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
waited=0
until [ -e "/tmp/.X11-unix/X$display" ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$scratch/xvfb.log" >&2; echo "$0: Xvfb did not start" >&2; exit 1; }
    waited=$((waited + 1))
    [ "$waited" -le 300 ] || { echo "$0: Xvfb did not open its socket" >&2; exit 1; }
    sleep 0.1
done

# Prints "elapsed cpu" (seconds) of one run of the program for $1 frames.
run() {
    (cd "$here/media" && DISPLAY=":$display" SDL_VIDEODRIVER=x11 \
        /usr/bin/time -f '%e %U %S' -o "$scratch/time" "$program" --frames "$1" >"$scratch/out" 2>&1) || {
        cat "$scratch/out" >&2
        echo "$0: the program failed with $1 frames" >&2
        exit 1
    }
    awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$scratch/time"
}

set -- $(run 1)
start_elapsed=$1 start_cpu=$2
echo "start-up and one frame: $start_elapsed s, CPU $start_cpu s"
while :; do
    set -- $(run $((frames + 1)))
    elapsed=$1 cpu=$2
    running=$(awk -v a="$elapsed" -v b="$start_elapsed" 'BEGIN { print a - b }')
    if awk -v r="$running" -v m="$min_seconds" 'BEGIN { exit !(r >= m) }'; then break; fi
    echo "$frames frames took $running s after start-up; doubling"
    frames=$((frames * 2))
done
awk -v f="$frames" -v e="$elapsed" -v c="$cpu" -v se="$start_elapsed" -v sc="$start_cpu" 'BEGIN {
    printf "%d frames after start-up: %.1f s, CPU %.2f s\n", f, e - se, c - sc
    printf "frames per second: %.1f\n", f / (e - se)
    printf "CPU ms per presented frame: %.2f\n", 1000 * (c - sc) / f
}'
