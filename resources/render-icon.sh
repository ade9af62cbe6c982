#!/bin/bash
# Renders the SVGs into launcher.ico next to this script (docs/design.md); installs rsvg-convert
# (librsvg2-bin) and python3 with apt-get when run as root and they are missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here/launcher.ico}

need=()
command -v rsvg-convert >/dev/null 2>&1 || need+=(librsvg2-bin)
command -v python3 >/dev/null 2>&1 || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "render-icon.sh: missing ${need[*]}; install with: apt-get install ${need[*]}" >&2
        exit 1
    fi
    # Wait for another apt run instead of failing on its lock.
    apt-get -o DPkg::Lock::Timeout=600 update
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
        install -y --no-install-recommends "${need[@]}"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

render() { # size svg
    rsvg-convert --width "$1" --height "$1" \
        --format png --output "$tmp/$1.png" "$here/$2"
}
render 256 launcher.svg
render 48 launcher.svg
render 32 launcher.svg
render 24 launcher-24.svg
render 16 launcher-16.svg

python3 - "$tmp" "$out" 256 48 32 24 16 <<'PY'
import struct
import sys
import zlib

src, out, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]


def read_png_rgba(path):
    """Decode an 8-bit, non-interlaced RGB/RGBA PNG into rows of RGBA bytes."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    pos, idat, hdr = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            hdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    w, h, depth, ctype, _, _, interlace = hdr
    if depth != 8 or ctype not in (2, 6) or interlace:
        sys.exit(f"{path}: unsupported PNG layout {hdr}")
    bpp = 4 if ctype == 6 else 3
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev, p = [], bytearray(stride), 0
    for _ in range(h):
        ftype, line = raw[p], bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 0xFF
            elif ftype == 2:
                line[i] = (line[i] + b) & 0xFF
            elif ftype == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
            elif ftype == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                pr = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pr) & 0xFF
        prev = line
        if bpp == 3:
            rgba = bytearray()
            for i in range(0, stride, 3):
                rgba += line[i:i + 3] + b"\xff"
            line = rgba
        rows.append(bytes(line))
    return w, h, rows


def png_chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body
            + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))


def encode_png(w, h, rows):
    """Minimal RGBA PNG: IHDR, IDAT, IEND only, so no timestamps or text."""
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(raw, 9))
            + png_chunk(b"IEND", b""))


def encode_dib(w, h, rows):
    """32-bit BGRA DIB, bottom-up, followed by the 1-bit AND mask."""
    xor = bytearray()
    mask_stride = ((w + 31) // 32) * 4
    mask = bytearray()
    for r in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(w):
            red, green, blue, alpha = r[4 * x:4 * x + 4]
            xor += bytes((blue, green, red, alpha))
            if alpha == 0:
                bits[x >> 3] |= 0x80 >> (x & 7)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


images = []
for size in sizes:
    w, h, rows = read_png_rgba(f"{src}/{size}.png")
    if (w, h) != (size, size):
        sys.exit(f"{size}.png is {w}x{h}")
    blob = encode_png(w, h, rows) if size >= 256 else encode_dib(w, h, rows)
    images.append((size, blob))

ico = bytearray(struct.pack("<HHH", 0, 1, len(images)))
offset = 6 + 16 * len(images)
for size, blob in images:
    dim = 0 if size >= 256 else size
    ico += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
    offset += len(blob)
for _, blob in images:
    ico += blob
with open(out, "wb") as f:
    f.write(ico)
print(f"wrote {out} ({len(ico)} bytes; sizes {', '.join(map(str, sizes))})")
PY
