#!/usr/bin/env bash
# Builds vorlux and shows its main job on a small sample: an archive of a
# folder is created, listed and extracted elsewhere, and the copy compared.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build-release" -DCMAKE_BUILD_TYPE=Release -DVORLUX_TESTS=OFF >/dev/null
cmake --build "$top/build-release" -j2 >/dev/null
vorlux="$top/build-release/vorlux"

demo=$(mktemp -d /tmp/vdXXXXXX)
trap 'rm -rf "$demo"' EXIT
mkdir -p "$demo/sample/sub" "$demo/out"
# A few files with DOS names: text, a binary and one in a subdirectory.
cp "$top/README.md" "$demo/sample/README.TXT"
cp "$top/CMakeLists.txt" "$demo/sample/CMAKE.TXT"
head -c 50000 "$vorlux" > "$demo/sample/PROGRAM.BIN"
cp "$top/src/engine/engine.h" "$demo/sample/sub/ENGINE.H"

cd "$demo/sample"
"$vorlux" ../DEMO -r            # create DEMO.VLX from the folder and its subfolder
"$vorlux" ../DEMO -i            # list it
cd "$demo/out"
"$vorlux" ../DEMO -e            # extract it into another folder
# Without -v the archive keeps no directories: every file lands in out/.
cd "$demo"
for f in README.TXT CMAKE.TXT PROGRAM.BIN; do cmp "sample/$f" "out/$f"; done
cmp sample/sub/ENGINE.H out/ENGINE.H
echo
echo "Vorlux: alle Dateien stimmen mit dem Original überein."
