#!/usr/bin/env python3
"""Reads an SVG picture with a real XML parser and prints its drawn parts,
one per line, fields separated by tabs, for the whole-run tests:

  area   x0 y0 x1 y1 xlo xhi ylo yhi
  marker id radius                 (largest coordinate of a marker outline)
  point  symbol x y href
  circle class cx cy r number cook  (data-number, data-cook; empty when absent)
  poly   class points              (polygon or polyline)
  line   class x1 y1 x2 y2
  text   class x y anchor font-size rotated content

Inherited presentation attributes (font-size, text-anchor) are resolved.
Exits with status 1 and a message when the file is not well-formed XML.
"""
import re
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
XLINK = "{http://www.w3.org/1999/xlink}"


def walk(el, inherited, out):
    tag = el.tag.replace(SVG, "")
    attrs = dict(inherited)
    for key in ("font-size", "text-anchor"):
        if key in el.attrib:
            attrs[key] = el.attrib[key]
    cls = el.attrib.get("class", "")
    if tag == "rect" and cls == "plot-area" and "data-xlo" in el.attrib:
        x, y = float(el.attrib["x"]), float(el.attrib["y"])
        w, h = float(el.attrib["width"]), float(el.attrib["height"])
        out.append(["area", x, y, x + w, y + h] +
                   [el.attrib[k] for k in ("data-xlo", "data-xhi", "data-ylo", "data-yhi")])
    elif tag == "path" and "id" in el.attrib:
        nums = [abs(float(n)) for n in re.findall(r"-?\d+(?:\.\d+)?", el.attrib["d"])]
        out.append(["marker", el.attrib["id"], max(nums) if nums else 0])
    elif tag == "use" and cls == "point":
        href = el.attrib.get("href", el.attrib.get(XLINK + "href", ""))
        out.append(["point", el.attrib["data-symbol"], el.attrib["x"], el.attrib["y"], href])
    elif tag == "circle":
        out.append(["circle", cls or "-", el.attrib["cx"], el.attrib["cy"], el.attrib["r"],
                    el.attrib.get("data-number", ""), el.attrib.get("data-cook", "")])
    elif tag in ("polygon", "polyline"):
        out.append(["poly", cls, el.attrib.get("points", "")])
    elif tag == "line":
        out.append(["line", cls or "-", el.attrib["x1"], el.attrib["y1"], el.attrib["x2"], el.attrib["y2"]])
    elif tag == "text":
        content = "".join(el.itertext())
        out.append(["text", cls or "-", el.attrib.get("x", "0"), el.attrib.get("y", "0"),
                    attrs.get("text-anchor", "start"), attrs.get("font-size", "16"),
                    "1" if "transform" in el.attrib else "0", content])
    for child in el:
        walk(child, attrs, out)


def main():
    try:
        root = ET.parse(sys.argv[1]).getroot()
    except ET.ParseError as e:
        print("not well-formed: %s" % e, file=sys.stderr)
        return 1
    if root.tag != SVG + "svg":
        print("root element is %s, not svg" % root.tag, file=sys.stderr)
        return 1
    out = []
    walk(root, {}, out)
    for rec in out:
        print("\t".join(str(f) for f in rec))
    return 0


if __name__ == "__main__":
    sys.exit(main())
