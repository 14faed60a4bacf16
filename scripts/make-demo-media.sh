#!/usr/bin/env bash
# Makes the demo pack's images and sounds below CONTENT_DIR/data/ui and CONTENT_DIR/data/sound:
# png, jpg, bmp, tga (plain and run-length), dds (DXT1, DXT3, DXT5, uncompressed 32-bit), images
# larger than the 350-pixel preview, and ogg, wav and mp3 sounds.
# A missing tool or a failing conversion skips that file with a note; the script never fails.
# Usage: scripts/make-demo-media.sh CONTENT_DIR
set -u
content=${1:?usage: make-demo-media.sh CONTENT_DIR}
ui="$content/data/ui"
sound="$content/data/sound"
mkdir -p "$ui" "$sound" || exit 0

convert=/usr/bin/convert
have() { [ -x "$1" ] || command -v "$1" >/dev/null 2>&1; }

# produce OUT COMMAND...: runs the command that writes OUT; on failure removes OUT and goes on.
produce() {
  local out=$1
  shift
  if ! "$@" >/dev/null 2>&1 || [ ! -s "$out" ]; then
    echo "demo media: skipped $(basename "$out")" >&2
    rm -f "$out"
  fi
}

if have "$convert"; then
  im() { "$convert" "$@"; }
  # A source picture with transparent corners, for the formats that keep alpha.
  src=$(mktemp --suffix=.png)
  trap 'rm -f "$src"' EXIT
  im -size 256x256 radial-gradient:'#ffd54a-#b0305a' \
    \( -size 256x256 xc:black -fill white -draw 'circle 128,128 128,4' \) \
    -alpha off -compose CopyOpacity -composite \
    -fill '#1f4f8f' -draw 'rectangle 96,40 160,216' -draw 'rectangle 40,96 216,160' \
    "$src" >/dev/null 2>&1 || rm -f "$src"

  produce "$ui/LOGO.PNG" im "$src" -resize 256x128! PNG32:"$ui/LOGO.PNG"
  produce "$ui/map_large.png" im -seed 7 -size 700x350 plasma:green-blue -depth 8 "$ui/map_large.png"
  produce "$ui/photo.jpg" im -seed 11 -size 400x400 plasma:fractal -quality 85 "$ui/photo.jpg"
  produce "$ui/icon.bmp" im -size 64x64 gradient:red-yellow -fill navy \
    -draw 'polygon 32,6 58,58 6,58' BMP3:"$ui/icon.bmp"
  produce "$ui/dot.png" im -size 10x10 xc:orange -fill black -draw 'point 0,0' "$ui/dot.png"

  # ImageMagick 6 writes a correct TGA only with -orient TopLeft.
  produce "$ui/portrait.tga" im "$src" -resize 128x160! -orient TopLeft -compress None \
    "$ui/portrait.tga"
  produce "$ui/button_rle.tga" im -size 96x48 xc:'#3a6ea5' -fill white \
    -draw 'roundrectangle 6,6 89,41 8,8' -fill '#3a6ea5' -draw 'rectangle 20,20 75,27' \
    -orient TopLeft -compress RLE "$ui/button_rle.tga"

  produce "$ui/tex_dxt1.dds" im -seed 3 -size 256x256 plasma:fractal \
    -define dds:compression=dxt1 -define dds:mipmaps=0 "$ui/tex_dxt1.dds"
  produce "$ui/tex_dxt5.dds" im "$src" -define dds:compression=dxt5 -define dds:mipmaps=0 \
    "$ui/tex_dxt5.dds"
  produce "$ui/tex_argb.dds" im "$src" -resize 64x64 -define dds:compression=none \
    -define dds:mipmaps=0 "$ui/tex_argb.dds"
  produce "$ui/atlas_dxt5.dds" im -seed 5 -size 512x512 plasma:fractal \
    -define dds:compression=dxt5 -define dds:mipmaps=3 "$ui/atlas_dxt5.dds"

  # ImageMagick cannot write DXT3: rewrite its DXT5 blocks, whose colour half is the same, with
  # DXT3's explicit 4-bit alpha decoded from DXT5's interpolated alpha.
  if [ -s "$ui/tex_dxt5.dds" ] && have python3; then
    produce "$ui/tex_dxt3.dds" python3 - "$ui/tex_dxt5.dds" "$ui/tex_dxt3.dds" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
assert data[:4] == b"DDS " and data[84:88] == b"DXT5"
data[84:88] = b"DXT3"
for pos in range(128, len(data) - 15, 16):
    a0, a1 = data[pos], data[pos + 1]
    if a0 > a1:
        levels = [a0, a1] + [((7 - i) * a0 + i * a1) // 7 for i in range(1, 7)]
    else:
        levels = [a0, a1] + [((5 - i) * a0 + i * a1) // 5 for i in range(1, 5)] + [0, 255]
    bits = int.from_bytes(data[pos + 2:pos + 8], "little")
    alpha = [(levels[(bits >> (3 * i)) & 7] * 15 + 127) // 255 for i in range(16)]
    data[pos:pos + 8] = bytes(alpha[2 * i] | alpha[2 * i + 1] << 4 for i in range(8))
open(sys.argv[2], "wb").write(data)
PY
  else
    echo "demo media: skipped tex_dxt3.dds" >&2
  fi
  # A texture whose pixel data is cut short: the preview shows an empty area for it.
  if [ -s "$ui/tex_dxt5.dds" ]; then
    head -c 600 "$ui/tex_dxt5.dds" > "$ui/damaged.dds"
  fi
else
  echo "demo media: ImageMagick not found, images skipped" >&2
fi

if have sox; then
  produce "$sound/click.wav" sox -n -r 44100 -c 1 -b 16 "$sound/click.wav" \
    synth 0.25 sine 880 fade 0 0.25 0.2
  produce "$sound/theme.ogg" sox -n -r 44100 -c 2 "$sound/theme.ogg" \
    synth 3 sine 440 sine 554 fade 0.1 3 0.8
  # mp3 needs sox's mp3 format (libsox-fmt-mp3); lame does it as well.
  if sox -h 2>/dev/null | grep -q ' mp3 '; then
    produce "$sound/voice.mp3" sox -n -r 44100 -c 1 -C 64 "$sound/voice.mp3" \
      synth 1.5 pluck C4 pluck E4 pluck G4 fade 0 1.5 0.5
  elif have lame; then
    wav=$(mktemp --suffix=.wav)
    sox -n -r 44100 -c 1 -b 16 "$wav" synth 1.5 pluck C4 fade 0 1.5 0.5 >/dev/null 2>&1
    produce "$sound/voice.mp3" lame --quiet -b 64 "$wav" "$sound/voice.mp3"
    rm -f "$wav"
  else
    echo "demo media: skipped voice.mp3 (no mp3 encoder)" >&2
  fi
else
  echo "demo media: sox not found, sounds skipped" >&2
fi
# An empty sound entry: its preview writes an empty cache file and plays nothing.
: > "$sound/silence.wav"
exit 0
