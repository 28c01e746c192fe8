#!/usr/bin/env bash
# Refreshes the pictures README.md shows (docs/screenshots/) from what the tests drew last: each is
# a test's screenshot, cut to the part worth showing. The windows' pictures come from DocScreenshots
# (tests/ui/doc_screenshots_test.cpp), which shows them as a user's machine does, with no test
# fixture's awkward names; the tray's from the real display. Run it after ./test.sh, or after the suites
# the table names, whenever the look of those windows changed, and look at the result before you
# commit it.
# Usage: scripts/refresh-doc-screenshots.sh [BUILD_DIR]   (build/sanitize by default)
set -euo pipefail
cd "$(dirname "$0")/.."
shots="${1:-build/sanitize}/test-output"
mkdir -p docs/screenshots

# docs/screenshots/NAME   the tests' picture            x y width height (or whole)  the ctest that draws it
# A height of "down" runs to the first row whose pixel at x is the sheet's background (its top-left
# pixel): the whole of a window drawn on a sheet, however tall it grows.
pictures=(
    "tray-stacked.png       app_tray_stacked_24_squares.png whole                      app_real_display_tray_row"
    "tray-inline.png        app_tray_inline_24_squares.png  whole                      app_real_display_tray_row"
    "tray-minimal.png       app_tray_minimal_24_squares.png whole                      app_real_display_tray_row"
    "popover.png            doc_popover_en.png            whole                        DocScreenshots"
    "main-window.png        doc_main_window_en.png        whole                        DocScreenshots"
    "timeline.png           doc_timeline_en.png           0 0 880 500                  DocScreenshots"
)

missing=0
for row in "${pictures[@]}"; do
    read -r name source crop _ <<<"$row"
    test_name=${row##* }
    if [ ! -f "$shots/$source" ]; then
        echo "missing: $shots/$source (ctest -R $test_name draws it)" >&2
        missing=1
        continue
    fi
    if [ "$crop" = whole ]; then
        cp "$shots/$source" "docs/screenshots/$name"
    else
        read -r _ _ x y width height _ <<<"$row"
        python3 - "$shots/$source" "docs/screenshots/$name" "$x" "$y" "$width" "$height" <<'PY'
# Cuts a rectangle out of an 8-bit RGB or RGBA PNG (as Qt writes them) with nothing but the
# standard library.
import struct, sys, zlib

source, target = sys.argv[1], sys.argv[2]
x, y, width = map(int, sys.argv[3:6])
height = sys.argv[6]
data = open(source, "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
at, idat, header = 8, b"", None
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    if kind == b"IHDR":
        header = body
    elif kind == b"IDAT":
        idat += body
    at += 12 + length
full_width, full_height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
assert depth == 8 and colour in (2, 6) and interlace == 0, "only 8-bit RGB or RGBA, not interlaced"
bpp = 3 if colour == 2 else 4
stride = full_width * bpp
raw = zlib.decompress(idat)
rows, previous = [], bytearray(stride)
for r in range(full_height):
    kind = raw[r * (stride + 1)]
    line = bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
    for i in range(stride):
        left = line[i - bpp] if i >= bpp else 0
        up = previous[i]
        corner = previous[i - bpp] if i >= bpp else 0
        if kind == 1:
            line[i] = (line[i] + left) & 255
        elif kind == 2:
            line[i] = (line[i] + up) & 255
        elif kind == 3:
            line[i] = (line[i] + (left + up) // 2) & 255
        elif kind == 4:
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
    rows.append(line)
    previous = line
if height == "down":
    background = rows[0][:bpp]
    height = next((r for r in range(y, full_height) if rows[r][x * bpp:(x + 1) * bpp] == background), full_height) - y
height = int(height)
assert x + width <= full_width and y + height <= full_height and height > 0, "the rectangle leaves the picture"
cut = b"".join(b"\0" + bytes(line[x * bpp:(x + width) * bpp]) for line in rows[y:y + height])

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

with open(target, "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n")
    out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)))
    out.write(chunk(b"IDAT", zlib.compress(cut, 9)))
    out.write(chunk(b"IEND", b""))
PY
    fi
    echo "docs/screenshots/$name <- $source"
done
exit $missing
