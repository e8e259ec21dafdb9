#!/bin/sh
# Runs a Windows console program under Wine in a private prefix of its own (no
# display needed) and passes on its output and exit status. The prefix's first
# start takes a while; its wineserver is stopped and the prefix removed after.
set -u
program=$1
if ! wine --version >/dev/null 2>&1; then
    echo "Wine cannot run on this machine ('wine --version' fails)"
    exit 1
fi
directory=$(mktemp -d /tmp/tarnwick-wine-XXXXXX) || exit 1
WINEPREFIX=$directory/prefix
WINEDEBUG=-all
# Wine's .NET and HTML engines are not wanted (their installers would ask).
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY
wine "$program"
status=$?
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
rm -rf "$directory"
exit $status
