#!/bin/sh
# The Windows build's files: tarnwick.exe, korvel.dll and data/ side by side;
# korvel.dll exports exactly its two functions; neither file needs a MinGW
# runtime DLL (libgcc, libstdc++, winpthread), so nothing has to be copied along.
set -eu
objdump=$1
dir=$2
for f in tarnwick.exe korvel.dll data/fonts/arial.ttf; do
    if [ ! -f "$dir/$f" ]; then
        echo "$dir/$f is missing: run 'make windows'"
        exit 1
    fi
done

exports=$("$objdump" -p "$dir/korvel.dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^\t\[/ { print $NF }' | sort)
expected=$(printf 'GameGenerateAudioSamples\nGameUpdateAndRender')
if [ "$exports" != "$expected" ]; then
    echo "korvel.dll exports these names:"
    echo "$exports"
    exit 1
fi

for f in tarnwick.exe korvel.dll; do
    runtime=$("$objdump" -p "$dir/$f" | awk '/DLL Name:/ { print $3 }' | grep -i -E 'libgcc|libstdc|winpthread|mingw' || true)
    if [ -n "$runtime" ]; then
        echo "$f needs MinGW runtime DLLs: $runtime"
        exit 1
    fi
done
echo "build-windows: korvel.dll exports exactly its two functions; no MinGW runtime DLL is needed"
