#!/usr/bin/env python3
"""Rasterises the program's small SVG drawings into Windows resources.

Only the plain shapes our drawings use are understood: rect (with rx),
circle, polygon and line (stroked, round caps), each with a solid fill or
stroke colour. Edges are smoothed by 4x4 supersampling.

  svg_images.py strip OUT.bmp BACKGROUND SIZE a.svg b.svg ...
      one 24-bit bitmap holding the drawings side by side; pixels no shape
      covers take the colour BACKGROUND (#rrggbb, the image list's mask
      colour), partly covered ones are blended with a light grey
  svg_images.py icon OUT.ico a.svg SIZE [SIZE ...]
      an icon with one 32-bit image (with alpha) per size
"""
import math
import struct
import sys
import xml.etree.ElementTree as ET

SUPER = 4
EDGE_BLEND = (0xE8, 0xE8, 0xE8)


def colour(text):
    text = text.strip().lstrip('#')
    if len(text) != 6:
        raise SystemExit('svg_images: colour #rrggbb expected, got ' + text)
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def numbers(text):
    return [float(v) for v in text.replace(',', ' ').split()]


def inside_polygon(x, y, pts):
    hit = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def segment_distance(x, y, x1, y1, x2, y2):
    dx, dy = x2 - x1, y2 - y1
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / length))
    return math.hypot(x - (x1 + t * dx), y - (y1 + t * dy))


def shape_test(element):
    """A (test, colour) pair: test(x, y) says whether a point is inside."""
    tag = element.tag.split('}')[-1]
    a = element.attrib
    if tag == 'rect':
        x, y, w, h = (float(a[k]) for k in ('x', 'y', 'width', 'height'))
        r = float(a.get('rx', 0))

        def test(px, py):
            if not (x <= px <= x + w and y <= py <= y + h):
                return False
            cx = min(max(px, x + r), x + w - r)
            cy = min(max(py, y + r), y + h - r)
            return math.hypot(px - cx, py - cy) <= r
        return test, colour(a['fill'])
    if tag == 'circle':
        cx, cy, r = (float(a[k]) for k in ('cx', 'cy', 'r'))
        return (lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r), colour(a['fill'])
    if tag == 'polygon':
        v = numbers(a['points'])
        pts = list(zip(v[0::2], v[1::2]))
        return (lambda px, py: inside_polygon(px, py, pts)), colour(a['fill'])
    if tag == 'line':
        x1, y1, x2, y2 = (float(a[k]) for k in ('x1', 'y1', 'x2', 'y2'))
        half = float(a.get('stroke-width', 1)) / 2
        return (lambda px, py: segment_distance(px, py, x1, y1, x2, y2) <= half), colour(a['stroke'])
    raise SystemExit('svg_images: unsupported element <%s>' % tag)


def render(path, size):
    """size x size pixels, top row first: (r, g, b, coverage 0..1)."""
    root = ET.parse(path).getroot()
    box = numbers(root.attrib.get('viewBox', '0 0 32 32'))
    scale = box[2] / size
    shapes = [shape_test(e) for e in root if e.tag.split('}')[-1] != 'title']
    pixels = []
    for row in range(size):
        for col in range(size):
            r = g = b = 0.0
            covered = 0
            for sy in range(SUPER):
                for sx in range(SUPER):
                    px = box[0] + (col + (sx + 0.5) / SUPER) * scale
                    py = box[1] + (row + (sy + 0.5) / SUPER) * scale
                    hit = None
                    for test, c in shapes:  # later shapes lie on top
                        if test(px, py):
                            hit = c
                    if hit:
                        covered += 1
                        r += hit[0]
                        g += hit[1]
                        b += hit[2]
            n = SUPER * SUPER
            if covered:
                pixels.append((r / covered, g / covered, b / covered, covered / n))
            else:
                pixels.append((0, 0, 0, 0.0))
    return pixels


def write_strip(out, background, size, paths):
    bg = colour(background)
    images = [render(p, size) for p in paths]
    width = size * len(images)
    stride = (width * 3 + 3) & ~3
    rows = []
    for row in reversed(range(size)):  # bottom-up
        line = bytearray()
        for image in images:
            for col in range(size):
                r, g, b, a = image[row * size + col]
                if a == 0:
                    rgb = bg
                else:
                    rgb = tuple(int(round(c * a + e * (1 - a))) for c, e in zip((r, g, b), EDGE_BLEND))
                line += bytes((rgb[2], rgb[1], rgb[0]))
        line += b'\0' * (stride - len(line))
        rows.append(bytes(line))
    data = b''.join(rows)
    header = struct.pack('<IiiHHIIiiII', 40, width, size, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(out, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', 14 + 40 + len(data), 0, 0, 54) + header + data)


def icon_image(path, size):
    pixels = render(path, size)
    xor = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(range(size)):
        bits = bytearray(mask_stride)
        for col in range(size):
            r, g, b, a = pixels[row * size + col]
            xor += bytes((int(round(b)), int(round(g)), int(round(r)), int(round(a * 255))))
            if a == 0:
                bits[col // 8] |= 0x80 >> (col % 8)
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def write_icon(out, path, sizes):
    images = [icon_image(path, s) for s in sizes]
    data = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, image in zip(sizes, images):
        data += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(out, 'wb') as f:
        f.write(data + b''.join(images))


def main(argv):
    if len(argv) >= 5 and argv[1] == 'strip':
        write_strip(argv[2], argv[3], int(argv[4]), argv[5:])
    elif len(argv) >= 5 and argv[1] == 'icon':
        write_icon(argv[2], argv[3], [int(s) for s in argv[4:]])
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
