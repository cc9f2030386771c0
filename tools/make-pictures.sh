#!/usr/bin/env bash
# Draws Dolvane's pictures with ImageMagick: the two splash pictures and the window icon in
# several sizes. Everything is drawn here from shapes and the WenQuanYi Zen Hei font; the
# results are committed under resources/, so building needs no ImageMagick.
#   tools/make-pictures.sh [OUTPUT_FOLDER]   (default: resources/ of this checkout)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-resources}
mkdir -p "$out/icon"

font=$(fc-match -f '%{file}' 'WenQuanYi Zen Hei')
if [ ! -f "$font" ]; then
    echo "make-pictures: the font WenQuanYi Zen Hei (fonts-wqy-zenhei) is needed" >&2
    exit 1
fi

# Night sky, almost black: a faint glow low in the middle and a sprinkle of dim stars. The star
# places come from a fixed seed, so the picture is the same on every run.
stars=$(awk 'BEGIN { srand(1907); for (i = 0; i < 70; i++) {
    x = int(rand() * 300); y = int(rand() * 150); g = 40 + int(rand() * 60);
    printf "fill rgb(%d,%d,%d) point %d,%d ", g, g, g + 10, x, y } }')
convert -size 300x225 radial-gradient:'#1c2030'-'#040406' \
    -gravity center -extent 300x225 \
    \( -size 300x225 xc:none -fill 'rgba(60,70,110,0.35)' -draw 'ellipse 150,240 190,60 0,360' \
       -blur 0x18 \) -composite \
    -draw "$stars" \
    -fill 'rgba(90,100,140,0.5)' -draw 'circle 236,38 238,38' \
    -quality 82 -strip "$out/splash-dark.jpg"

# New Year: red ground, a gold rope with two lanterns, a 福 diamond and a few sparks. The
# splash lays its greeting over the band from y 24 to 50 and its credit over the bottom strip,
# and cuts the picture at x 290: those stay calm.
lantern() {  # x of the lantern's centre
    local x=$1
    printf "stroke '#f2c14e' stroke-width 1.5 line %d,58 %d,66 " "$x" "$x"
    printf "stroke none fill '#f2c14e' rectangle %d,66 %d,71 " $((x - 8)) $((x + 8))
    printf "fill '#e8231c' ellipse %d,89 20,18 0,360 " "$x"
    printf "stroke '#ffb347' stroke-width 1 fill none ellipse %d,89 10,18 0,360 " "$x"
    printf "line %d,71 %d,107 stroke none " "$x" "$x"
    printf "fill '#f2c14e' rectangle %d,106 %d,111 " $((x - 8)) $((x + 8))
    printf "stroke '#f2c14e' stroke-width 1.5 line %d,111 %d,128 line %d,111 %d,126 line %d,111 %d,126 stroke none " \
        "$x" "$x" $((x - 3)) $((x - 4)) $((x + 3)) $((x + 4))
}
sparks() {  # centre x, y and radius of a firework
    local cx=$1 cy=$2 r=$3 a
    for a in 0 30 60 90 120 150 180 210 240 270 300 330; do
        awk -v cx="$cx" -v cy="$cy" -v r="$r" -v a="$a" 'BEGIN { t = a * 3.14159265 / 180;
            printf "line %.1f,%.1f %.1f,%.1f ", cx + cos(t) * r * 0.35, cy + sin(t) * r * 0.35,
                cx + cos(t) * r, cy + sin(t) * r }'
    done
}
convert -size 301x182 gradient:'#d2161e'-'#9a0b12' \
    -stroke none -fill '#f2c14e' -draw 'rectangle 0,4 300,6 rectangle 0,10 300,11' \
    -fill none -stroke '#f2c14e' -strokewidth 1.5 -draw 'bezier 0,54 72,64 145,50 218,64 300,54' \
    -stroke none -draw "$(lantern 36) $(lantern 254)" \
    -stroke '#ffd76e' -strokewidth 1.2 -draw "$(sparks 84 132 18) $(sparks 206 132 14) $(sparks 145 76 12)" \
    -stroke none -fill '#f2c14e' -draw 'polygon 145,88 180,123 145,158 110,123' \
    -fill '#d7191f' -draw 'polygon 145,94 174,123 145,152 116,123' \
    -font "$font" -pointsize 36 -fill '#f9d35c' -gravity north -annotate -6+103 '福' \
    -gravity northwest -fill '#6e070c' -draw 'rectangle 0,162 300,181' \
    -fill '#f2c14e' -draw 'rectangle 0,162 300,163' \
    -quality 88 -strip "$out/splash-newyear.jpg"

# The icon: a blue tile with a white pointer and a red recording dot, drawn large and scaled
# down to each size.
master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT
convert -size 256x256 xc:none \
    -fill '#1e5aa8' -draw 'roundrectangle 8,8 247,247 44,44' \
    \( -size 256x256 gradient:'#5b9bea'-'#1d4f96' \
       \( -size 256x256 xc:black -fill white -draw 'roundrectangle 14,14 241,241 38,38' \) \
       -alpha off -compose copy_opacity -composite \) -compose over -composite \
    -fill white -stroke '#0f2f5e' -strokewidth 8 \
    -draw 'polygon 70,46 70,206 110,168 140,226 170,212 142,156 196,156' \
    -stroke white -strokewidth 6 -fill '#e5262c' -draw 'circle 192,196 192,228' \
    "$master"
for size in 16 20 24 32 40 48 64 96 128; do
    convert "$master" -filter Lanczos -resize "${size}x${size}" -strip "PNG32:$out/icon/dolvane-$size.png"
done
# The Windows executable's icon: the same sizes in one .ico file.
mkdir -p "$out/windows"
convert $(for size in 16 20 24 32 40 48 64 96 128; do echo "$out/icon/dolvane-$size.png"; done) \
    "$out/windows/dolvane.ico"
echo "make-pictures: wrote $out/splash-dark.jpg, $out/splash-newyear.jpg, $out/icon/ and $out/windows/dolvane.ico"
