#!/bin/sh
# Starts Tarnwick from the folder this script lies in, whatever directory it is
# started from (a desktop launcher, a terminal elsewhere): the game reads and
# writes its data/ in the directory it starts in.
set -eu
cd "$(dirname "$(readlink -f "$0")")"

# The game writes nothing outside data/; the graphics driver's compiled shaders
# are kept there too rather than in the home directory (Mesa; NVIDIA's driver).
MESA_SHADER_CACHE_DIR="$PWD/data/cache"
__GL_SHADER_DISK_CACHE_PATH="$PWD/data/cache"
export MESA_SHADER_CACHE_DIR __GL_SHADER_DISK_CACHE_PATH

exec ./tarnwick "$@"
