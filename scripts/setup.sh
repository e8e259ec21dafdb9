#!/bin/sh
# Installs the Debian packages the game, its tests and its tools need, and only
# the ones that are missing (apt-get update runs only when something is).
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config
clang libclang-rt-14-dev
libgtest-dev libgmock-dev libbenchmark-dev
libsdl2-dev libx11-dev libgl-dev libgl1-mesa-dri libglx-mesa0
libstb-dev fonts-liberation2
xvfb xauth xdotool x11-utils imagemagick
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "Installing:$missing"
    if [ "$(id -u)" -ne 0 ]; then
        SUDO=sudo
    else
        SUDO=
    fi
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
