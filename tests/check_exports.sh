#!/bin/sh
# The game library makes exactly its two exports visible, and nothing else.
set -eu
defined=$(nm -D --defined-only "$1" | awk '{ print $NF }' | sort)
expected=$(printf 'GameGenerateAudioSamples\nGameUpdateAndRender')
if [ "$defined" != "$expected" ]; then
    echo "korvel.so defines these dynamic symbols:"
    echo "$defined"
    exit 1
fi
echo "korvel.so exports exactly GameUpdateAndRender and GameGenerateAudioSamples"
