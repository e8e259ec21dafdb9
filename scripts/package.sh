#!/bin/sh
# Makes the two downloads from what `make build` and `make windows` built:
#   <build>/tarnwick-<version>-linux-x86_64.tar.gz
#   <build>/tarnwick-<version>-windows-x86_64.zip
# Each holds one folder that is the whole game: the program, the game library, the
# replay tool, data/ (its shaders, sounds, pictures and font, nothing a run wrote),
# the players' README and a launcher. The version is the one in VERSION.
# Usage: sh scripts/package.sh [<build> [<windows build>]]  (from the repository root)
set -eu
build=${1:-build}
windows_build=${2:-build-windows}
version=$(cat VERSION)
stage=$build/package
# The font is Liberation Sans from Debian's fonts-liberation2; its licence asks
# that the licence goes with every copy handed on.
font_licence=/usr/share/doc/fonts-liberation2/copyright

for file in "$build/tarnwick" "$build/korvel.so" "$build/tarnwick-replay" "$build/tarnwick.png" \
    "$windows_build/tarnwick.exe" "$windows_build/korvel.dll" "$windows_build/tarnwick-replay.exe" \
    data/fonts/arial.ttf "$font_licence"; do
    if [ ! -f "$file" ]; then
        echo "package: $file is missing: run 'make build' and 'make windows' first (or 'make package')." >&2
        exit 1
    fi
done

# data/ as the game ships it: what the generator and the set-up put there, without
# a log or a driver cache left by a run from the checkout.
copy_data() {
    mkdir "$1/data"
    for part in shaders sound textures fonts; do
        cp -R "data/$part" "$1/data/$part"
    done
}

# Line ends as Windows' own tools expect them.
crlf() {
    sed 's/$/\r/' "$1" > "$2"
}

rm -rf "$stage"
mkdir -p "$stage"
umask 022

linux=tarnwick-$version-linux-x86_64
mkdir "$stage/$linux"
# Without their debugging sections (about two thirds of each file).
for file in tarnwick tarnwick-replay korvel.so; do
    strip --strip-debug -o "$stage/$linux/$file" "$build/$file"
done
cp packaging/tarnwick.sh "$stage/$linux/tarnwick.sh"
chmod 755 "$stage/$linux/tarnwick.sh"
cp packaging/tarnwick.desktop packaging/README.txt "$build/tarnwick.png" "$stage/$linux/"
cp "$font_licence" "$stage/$linux/FONT-LICENSE.txt"
copy_data "$stage/$linux"

windows=tarnwick-$version-windows-x86_64
mkdir "$stage/$windows"
for file in tarnwick.exe tarnwick-replay.exe korvel.dll; do
    x86_64-w64-mingw32-strip --strip-debug -o "$stage/$windows/$file" "$windows_build/$file"
done
crlf packaging/tarnwick.cmd "$stage/$windows/tarnwick.cmd"
crlf packaging/README.txt "$stage/$windows/README.txt"
crlf "$font_licence" "$stage/$windows/FONT-LICENSE.txt"
copy_data "$stage/$windows"

# The same bytes from the same files: names sorted, no owner or time of this machine.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
find "$stage" -exec touch -h -d "@$stamp" {} +
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -cf - "$linux" | gzip -9n > "$build/$linux.tar.gz"
rm -f "$build/$windows.zip"
(cd "$stage" && find "$windows" | LC_ALL=C sort | zip -qX9 "../$windows.zip" -@)
rm -rf "$stage"
echo "Wrote $build/$linux.tar.gz and $build/$windows.zip"
