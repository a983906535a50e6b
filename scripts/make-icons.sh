#!/usr/bin/env bash
# Draws the program's icon with ImageMagick into data/icons/, at the sizes
# the hicolor theme uses. The files are committed; run this after changing
# the picture.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
convert -size 256x256 xc:none \
  -fill '#fafaf5' -stroke '#303030' -strokewidth 8 \
  -draw 'polygon 52,20 166,20 212,66 212,236 52,236' \
  -fill '#e0e0d8' -draw 'polygon 166,20 166,66 212,66' \
  -stroke '#2858b4' -strokewidth 26 -draw 'line 86,96 178,96' -draw 'line 132,96 132,200' \
  tovik-256.png
for size in 16 22 24 32 48 64 128; do
  convert tovik-256.png -resize ${size}x${size} tovik-$size.png
done
