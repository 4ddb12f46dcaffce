#!/usr/bin/env bash
# Saves a PNG of the main window on each tab into docs/screenshots/ (writing.png,
# renaming.png, special.png). Builds the program when needed, makes a sample folder of
# generated MP3 files and starts the program on it under Xvfb, once per tab; the tab and
# the language are chosen through a settings file in a temporary XDG_CONFIG_HOME.
#
#   scripts/screenshot.sh [--lang CODE] [--out FOLDER] [BUILD_FOLDER]
#     --lang   language file of langs/ (en, cs, de); default: the built-in English
#     --out    where the PNGs go; default docs/screenshots
#     BUILD_FOLDER defaults to build/screenshot
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
lang=""
out="$root/docs/screenshots"
while [ $# -gt 0 ]; do
  case "$1" in
    --lang) lang="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    *) break ;;
  esac
done
build="${1:-$root/build/screenshot}"

for tool in xvfb-run import xwininfo lame /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done

if [ ! -x "$build/roriroz" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRORIROZ_GUI=ON \
    -DRORIROZ_TESTS=OFF -DRORIROZ_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target roriroz >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A sample album: short tones encoded by lame with ID3 tags.
album="$work/music/Sample Artist - Sample Album (2024)"
mkdir -p "$album"
/usr/bin/python3 - "$work/tone.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    frames = b"".join(struct.pack("<hh", v, v) for v in
                      (int(8000 * math.sin(2 * math.pi * 440 * i / 44100)) for i in range(44100)))
    w.writeframes(frames)
PY
titles=("First Light" "Second Wind" "Third Time" "Fourth Wall")
for i in "${!titles[@]}"; do
  n=$((i + 1))
  lame --quiet -b 128 --add-id3v2 --ta "Sample Artist" --tl "Sample Album" --ty 2024 \
    --tn "$n" --tt "${titles[$i]}" --tg Rock "$work/tone.wav" "$album/0$n ${titles[$i]}.mp3"
done

mkdir -p "$out"
shoot() {  # tab index, output name
  local config="$work/config-$1"
  mkdir -p "$config/Roriroz"
  printf '[Global]\nPresetLastTab=1\nLastTab=%s\nNewVerAtStart=0\nLastDir=0\nTrans=%s\n' \
    "$1" "$lang" >"$config/Roriroz/roriroz.ini"
  XDG_CONFIG_HOME="$config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" \
    xvfb-run -a -s '-screen 0 1024x640x24' bash -c '
      "$1" "$2" & pid=$!
      # Wait (bounded) until the main window is mapped, then let it paint.
      for _ in $(seq 50); do
        id=$(xwininfo -root -tree | awk "/\\(\"roriroz\" \"Roriroz\"\\)/ {print \$1; exit}")
        [ -n "$id" ] && break
        sleep 0.2
      done
      sleep 2
      if [ -n "$id" ]; then import -window "$id" "$3"; else import -window root "$3"; fi
      kill "$pid"; wait "$pid" 2>/dev/null || true
    ' _ "$build/roriroz" "$album" "$out/$2"
  echo "screenshot: $out/$2"
}
shoot 0 writing.png
shoot 1 renaming.png
shoot 2 special.png
