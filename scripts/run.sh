#!/usr/bin/env bash
# Builds Kirabo and starts it in a freshly made sample folder under build/,
# with its settings and journal also under build/, so a first try renames
# nothing of yours.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"

cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target kirabo

sample="$top/build/sample"
rm -rf "$sample"
mkdir -p "$sample"
for name in IMG_0001.JPG IMG_0002.JPG IMG_0010.jpg img_0003.jpeg DSC00042.JPG \
            holiday.png Holiday-2.PNG scan2.tif scan10.tif notes.txt README \
            report.final.pdf archive.tar.gz 写真.jpg memo.TXT photo1.Jpg \
            photo02.jpg clip.mp4 song.mp3 data.csv; do
  printf '%s\n' "$name" > "$sample/$name"
done
mkdir -p "$sample/subfolder"
printf 'hidden\n' > "$sample/.hidden"

export XDG_CONFIG_HOME="$top/build/run/config"
export XDG_STATE_HOME="$top/build/run/state"
cd "$sample"
exec "$top/build/app/kirabo"
