#!/usr/bin/env bash
# Runs the demo from media/ (where its data files live). On a machine without
# a display it uses the virtual display, stops after 100 frames (counted from
# the first, once the cover maps are built; at most 5 minutes in all) and
# saves the last frame as a PNG, unless the arguments say otherwise.
set -euo pipefail

build_dir=$(cd "$1" && pwd)
shift
args=("$@")
root=$(cd "$(dirname "$0")/.." && pwd)

has_arg() {
  local a
  for a in "${args[@]}"; do
    case "$a" in "$1" | "$1="*) return 0 ;; esac
  done
  return 1
}

headless=0
if has_arg --headless || { [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; }; then
  headless=1
fi

if [ "$headless" -eq 1 ]; then
  has_arg --headless || args=(--headless "${args[@]}")
  if ! has_arg --seconds && ! has_arg --frames; then args+=(--frames 100 --seconds 300); fi
  has_arg --capture || args+=(--capture "$build_dir/last-frame.png")
fi

cd "$root/media"
exec "$build_dir/covermap" "${args[@]}"
