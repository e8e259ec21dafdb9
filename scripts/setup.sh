#!/bin/sh
# Installs the Debian packages the game, its tests and its tools need, and only
# the ones that are missing (apt-get update runs only when something is).
set -eu

# zip, unzip, desktop-file-utils and libglib2.0-bin (GLib's launcher; their own
# line) make the downloads and check them (`make package`, tests/e2e/test_download_e2e.cpp).
# libbox2d-dev (its own line) is for the benchmarks only: the peer that
# bench/bench_collision.cpp times the box pair test against; nothing else links it.
PACKAGES="
build-essential cmake ninja-build pkg-config
clang libclang-rt-14-dev
libgtest-dev libgmock-dev libbenchmark-dev
libbox2d-dev
libsdl2-dev libx11-dev libgl-dev libgl1-mesa-dri libglx-mesa0
libstb-dev fonts-liberation2
xvfb xauth xdotool x11-utils imagemagick
g++-mingw-w64-x86-64-win32 wine64 wine
zip unzip desktop-file-utils libglib2.0-bin
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

# The pid of a running package installer (a fresh machine often runs one at boot),
# or nothing.
installer_pid() {
    for comm in /proc/[0-9]*/comm; do
        name=
        { read -r name < "$comm"; } 2>/dev/null || true
        case "$name" in
            apt|apt-get|aptitude|dpkg|unattended-upgr)
                pid=${comm#/proc/}
                pid=${pid%/comm}
                # One that has ended but is not yet reaped holds nothing.
                if ! grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null; then
                    echo "$pid"
                    return
                fi
                ;;
        esac
    done
}

# Waits (up to 10 minutes) for another installer to finish rather than failing on
# its lock, and says so. apt itself waits as long on the dpkg lock, for one that
# starts in between.
wait_for_installer() {
    waited=0
    while pid=$(installer_pid) && [ -n "$pid" ]; do
        if [ "$waited" -ge 600 ]; then
            echo "Another package installer (pid $pid) still runs after 10 minutes; trying anyway."
            return
        fi
        if [ $((waited % 15)) -eq 0 ]; then
            echo "Waiting for another package installer (pid $pid) to finish..."
        fi
        sleep 1
        waited=$((waited + 1))
    done
}

if [ -n "$missing" ]; then
    echo "Installing:$missing"
    if [ "$(id -u)" -ne 0 ]; then
        SUDO=sudo
    else
        SUDO=
    fi
    APT="apt-get -o DPkg::Lock::Timeout=600"
    wait_for_installer
    $SUDO $APT update
    wait_for_installer
    DEBIAN_FRONTEND=noninteractive $SUDO $APT install -y --no-install-recommends $missing
fi

# The Windows build is tested under Wine; say so plainly when Wine cannot run here
# (the Windows tests then skip, naming the reason).
if ! wine --version >/dev/null 2>&1; then
    echo "Wine cannot run on this machine ('wine --version' fails): 'make windows' still builds"
    echo "build-windows/, but the tests of the Windows build (tests/windows) will be skipped."
fi
