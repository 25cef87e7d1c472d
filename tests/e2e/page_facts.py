#!/usr/bin/env python3
"""Reads the summary page and its screenshot for the whole-run tests.

  page_facts.py parse PAGE     strict HTML5 parse (html5lib): exit 1 and the
                               errors when the page does not parse cleanly
  page_facts.py ids PAGE       one line per element with an id:
                               id <tab> data-value <tab> text (blanks collapsed)
  page_facts.py shot PNG R G B TOL X0 TOP [X Y ...]
                               a screenshot: "blank" with the share of pixels
                               that are not white and the number of colours;
                               "run" with the count and the extent (x0 y0 x1
                               y1) of the first band of rows that hold pixels
                               within TOL of the colour (largest channel
                               difference); "column" with the first and last
                               row of the colour one pixel right of that
                               band's left edge; "pixel" R G B for each X Y
                               of a picture whose band's left edge is at X0
                               and starts at TOP, moved to where the screen
                               has that edge

The PNG reader takes the 8-bit RGB and RGBA images, not interlaced, that
the browser writes.
"""
import struct
import sys
import zlib


def parse(path, strict):
    import html5lib
    parser = html5lib.HTMLParser(strict=strict, namespaceHTMLElements=False)
    with open(path, "rb") as f:
        return parser, parser.parse(f.read())


def cmd_parse(path):
    try:
        parser, _ = parse(path, True)
    except Exception as e:  # html5lib raises ParseError at the first error
        print("%s does not parse: %s" % (path, e), file=sys.stderr)
        return 1
    if parser.errors:
        print(parser.errors, file=sys.stderr)
        return 1
    return 0


def cmd_ids(path):
    _, doc = parse(path, False)
    for el in doc.iter():
        if not isinstance(el.tag, str):
            continue
        i = el.attrib.get("id")
        if i is None:
            continue
        text = " ".join("".join(el.itertext()).split())
        print("%s\t%s\t%s" % (i, el.attrib.get("data-value", ""), text))
    return 0


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or ctype not in (2, 6) or interlace:
                raise ValueError("unsupported PNG: depth %d, colour type %d" % (depth, ctype))
            bpp = 3 if ctype == 2 else 4
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, bpp, rows


def cmd_shot(path, r, g, b, tol, x0, top, coords):
    w, h, bpp, rows = read_png(path)
    colours, coloured = set(), 0
    runs, box, in_run = [], None, False
    for y, line in enumerate(rows):
        px = [bytes(line[x * bpp:x * bpp + 3]) for x in range(w)]
        colours.update(px)
        coloured += sum(1 for p in px if p != b"\xff\xff\xff")
        xs = [x for x, p in enumerate(px) if max(abs(p[0] - r), abs(p[1] - g), abs(p[2] - b)) <= tol]
        if len(xs) >= 5:
            if box is None:
                box = [min(xs), y, max(xs), y, 0]
            box = [min(box[0], min(xs)), box[1], max(box[2], max(xs)), y, box[4] + len(xs)]
        elif box is not None and y - box[3] > 3:
            runs.append(box)
            box = None
    if box is not None:
        runs.append(box)
    print("blank %.6f %d" % (coloured / float(w * h), len(colours)))
    first = runs[0] if runs else [0, 0, -1, -1, 0]
    print("run %d %d %d %d %d" % (first[4], first[0], first[1], first[2], first[3]))
    # The rows of the colour in the column one pixel right of the run's left edge.
    x = first[0] + 1
    ys = [y for y in range(first[1], first[3] + 1)
          if max(abs(rows[y][x * bpp] - r), abs(rows[y][x * bpp + 1] - g), abs(rows[y][x * bpp + 2] - b)) <= tol]
    print("column %d %d" % ((min(ys), max(ys)) if ys else (-1, -1)))
    dx, dy = first[0] - x0, (min(ys) if ys else 0) - top
    for px, py in zip(coords[0::2], coords[1::2]):
        x, y = int(round(px + dx)), int(round(py + dy))
        if 0 <= x < w and 0 <= y < h:
            print("pixel", *rows[y][x * bpp:x * bpp + 3])
        else:
            print("pixel -1 -1 -1")
    return 0


def main(argv):
    mode = argv[1]
    if mode == "parse":
        return cmd_parse(argv[2])
    if mode == "ids":
        return cmd_ids(argv[2])
    if mode == "shot":
        return cmd_shot(argv[2], *[int(v) for v in argv[3:7]], *[float(v) for v in argv[7:9]],
                        [float(v) for v in argv[9:]])
    print("unknown mode %s" % mode, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
