#!/usr/bin/env python3
"""PNG files read without libgd or libpng, to check what they decode.

The chunks are checked (signature, lengths, CRCs, order, nothing after
IEND), the image data inflated with Python's zlib, unfiltered, unpacked and
de-interlaced here. Palette images only, the kind korvel writes.

    png_image.py rows FILE      the reading as text, for the C++ tests:
                                  size W H
                                  layout DEPTH INTERLACE CHUNK...
                                    (pHYs with its values: pHYs:XxY/UNIT)
                                  palette RRGGBBAA...
                                  then one CRC-32 per row, in hex
    png_image.py same OLD NEW   whether two files show the same image: the
                                size, the palette colours in order, their
                                transparency and every pixel's entry; prints
                                "same" or what differs (status 1)

A colour's alpha is given as libgd keeps it: 0 opaque to 127 clear. A
row's CRC-32 is over its pixels' palette entries, one byte each: with the
palettes the same, the same entries are the same colours. Status 2 and a
message on standard error for a file that cannot be read.
"""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Adam7: where each pass starts across and down, and its steps.
ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


class PngError(Exception):
    pass


def chunks_of(data):
    if data[:8] != SIGNATURE:
        raise PngError("no PNG signature")
    pos = 8
    while True:
        if pos + 12 > len(data):
            raise PngError("the file ends inside a chunk")
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if length > 0x7FFFFFFF or pos + 12 + length > len(data):
            raise PngError("chunk %r runs past the file" % kind)
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise PngError("chunk %r has a wrong CRC" % kind)
        pos += 12 + length
        yield kind.decode("latin-1"), body
        if kind == b"IEND":
            if pos != len(data):
                raise PngError("data after IEND")
            return


def unfilter(kind, line, prior):
    """One scanline of whole bytes (one byte per pixel at most here)."""
    if kind == 0:
        return line
    out = bytearray(line)
    for i in range(len(out)):
        left = out[i - 1] if i > 0 else 0
        up = prior[i]
        if kind == 1:
            out[i] = (out[i] + left) & 255
        elif kind == 2:
            out[i] = (out[i] + up) & 255
        elif kind == 3:
            out[i] = (out[i] + ((left + up) >> 1)) & 255
        elif kind == 4:
            corner = prior[i - 1] if i > 0 else 0
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
            out[i] = (out[i] + pred) & 255
        else:
            raise PngError("filter type %d" % kind)
    return bytes(out)


def unpack_tables(depth):
    """For each pixel position within a byte, a table from the byte to it."""
    per_byte = 8 // depth
    mask = (1 << depth) - 1
    return [bytes((b >> (8 - depth * (j + 1))) & mask for b in range(256)) for j in range(per_byte)]


UNPACK = {depth: unpack_tables(depth) for depth in (1, 2, 4)}


def unpack(line, depth, count):
    if depth == 8:
        return line[:count]
    tables = UNPACK[depth]
    out = bytearray(len(line) * len(tables))
    for j, table in enumerate(tables):
        out[j::len(tables)] = line.translate(table)
    return bytes(out[:count])


def read_png(path):
    """(width, height, depth, interlace, chunk layout, palette, index rows)."""
    with open(path, "rb") as f:
        data = f.read()
    header = palette = None
    transparency = b""
    idat = []
    layout = []
    for kind, body in chunks_of(data):
        if not layout and kind != "IHDR":
            raise PngError("IHDR is not the first chunk")
        if not (layout and layout[-1] == kind == "IDAT"):
            if kind == "IDAT" and "IDAT" in layout:
                raise PngError("IDAT chunks apart")
            layout.append(kind)
        if kind == "pHYs":
            if len(body) != 9:
                raise PngError("pHYs of %d bytes" % len(body))
            layout[-1] = "pHYs:%dx%d/%d" % struct.unpack(">IIB", body)
        if kind == "IHDR":
            if len(body) != 13:
                raise PngError("IHDR of %d bytes" % len(body))
            header = struct.unpack(">IIBBBBB", body)
        elif kind == "PLTE":
            if palette is not None or "IDAT" in layout or len(body) % 3 or not body:
                raise PngError("a misplaced or malformed PLTE")
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == "tRNS":
            if palette is None or "IDAT" in layout or len(body) > len(palette):
                raise PngError("a misplaced or malformed tRNS")
            transparency = body
        elif kind == "IDAT":
            idat.append(body)
    width, height, depth, colour_type, compression, filtering, interlace = header
    if colour_type != 3 or depth not in (1, 2, 4, 8) or compression or filtering or interlace > 1:
        raise PngError("not a palette PNG this reader knows: %r" % (header,))
    if width == 0 or height == 0 or palette is None or len(palette) > 1 << depth or not idat:
        raise PngError("no size, no palette, a palette too long or no image data")
    raw = zlib.decompress(b"".join(idat))

    passes = ADAM7 if interlace else ((0, 0, 1, 1),)
    rows = [bytearray(width) for _ in range(height)]
    pos = 0
    for x0, y0, dx, dy in passes:
        columns = (width - x0 + dx - 1) // dx if width > x0 else 0
        if columns == 0:
            continue
        size = (columns * depth + 7) // 8
        prior = bytes(size)
        for y in range(y0, height, dy):
            if pos + 1 + size > len(raw):
                raise PngError("the image data ends early")
            line = unfilter(raw[pos], raw[pos + 1:pos + 1 + size], prior)
            prior = line
            pos += 1 + size
            rows[y][x0::dx] = unpack(line, depth, columns)
    if pos != len(raw):
        raise PngError("%d bytes of image data left over" % (len(raw) - pos))
    alphas = list(transparency) + [255] * (len(palette) - len(transparency))
    colours = [(r, g, b, 127 - (a >> 1)) for (r, g, b), a in zip(palette, alphas)]
    entries = bytes(range(len(colours)))
    for row in rows:
        if row.translate(None, entries):  # what is left is past the palette
            raise PngError("a pixel past the palette")
    return width, height, depth, interlace, layout, colours, rows


def row_crcs(rows):
    return [zlib.crc32(row) for row in rows]


def print_rows(path):
    width, height, depth, interlace, layout, colours, rows = read_png(path)
    out = ["size %d %d" % (width, height), "layout %d %d %s" % (depth, interlace, " ".join(layout)),
           "palette " + " ".join("%02x%02x%02x%02x" % c for c in colours)]
    out.extend("%08x" % crc for crc in row_crcs(rows))
    sys.stdout.write("\n".join(out) + "\n")
    return 0


def same(old_path, new_path):
    old = read_png(old_path)
    old_crcs = row_crcs(old[6])
    old = old[:6]  # one image's rows in memory at a time
    new = read_png(new_path)
    if old[:2] != new[:2]:
        print("the size differs: %dx%d, then %dx%d" % (old[0], old[1], new[0], new[1]))
        return 1
    if len(old[5]) != len(new[5]):
        print("the palette holds %d colours, then %d" % (len(old[5]), len(new[5])))
        return 1
    for i, (was, now) in enumerate(zip(old[5], new[5])):
        if was != now:
            print("palette entry %d differs: %02x%02x%02x%02x, then %02x%02x%02x%02x" % ((i,) + was + now))
            return 1
    for y, crc in enumerate(row_crcs(new[6])):
        if crc != old_crcs[y]:
            print("pixels of row %d differ" % y)
            return 1
    print("same")
    return 0


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "rows":
            return print_rows(argv[2])
        if len(argv) == 4 and argv[1] == "same":
            return same(argv[2], argv[3])
    except (OSError, PngError, zlib.error) as e:
        sys.stderr.write("png_image.py: %s\n" % e)
        return 2
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
