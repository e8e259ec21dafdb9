#!/bin/sh
# Starts the game from the repository root (the host changes into data/ itself).
set -eu
build=${1:-build}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: DISPLAY is not set, so the game has no screen to open its window on."
    echo "Run it from a desktop session, or under a virtual X server:"
    echo "    xvfb-run -a -s '-screen 0 1280x720x24' ./$build/tarnwick"
    echo "(audio then needs a sound server; without one the game runs silent)."
    exit 1
fi
exec "./$build/tarnwick"
