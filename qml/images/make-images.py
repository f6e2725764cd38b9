#!/usr/bin/env python3
"""Draws the interface's images as PNG files in this folder.

Every image is a few strokes and shapes described by signed distance functions and rendered
with analytic anti-aliasing, so the program needs no SVG support and the artwork is our own.
Run it again after changing a drawing; the PNG files are committed.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, width, height, pixels):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixels[y * width + x])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


# ---- distance functions in a 100 x 100 design space


def segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def stroke(points, width):
    """A polyline of the given width with round ends and joins."""
    def sdf(px, py):
        best = min(segment(px, py, *points[i], *points[i + 1]) for i in range(len(points) - 1))
        return best - width / 2
    return sdf


def disc(cx, cy, r):
    return lambda px, py: math.hypot(px - cx, py - cy) - r


def ring(cx, cy, r, width):
    return lambda px, py: abs(math.hypot(px - cx, py - cy) - r) - width / 2


def box(x0, y0, x1, y1, radius=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def sdf(px, py):
        qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius
    return sdf


def polygon(points):
    def sdf(px, py):
        inside = False
        n = len(points)
        best = 1e9
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            best = min(best, segment(px, py, ax, ay, bx, by))
            if (ay > py) != (by > py) and px < (bx - ax) * (py - ay) / (by - ay) + ax:
                inside = not inside
        return -best if inside else best
    return sdf


def curve(p0, p1, p2, steps=24):
    """Points of a quadratic Bezier curve."""
    out = []
    for i in range(steps + 1):
        t = i / steps
        out.append(((1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0],
                    (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1]))
    return out


def render(name, size, layers):
    """layers: list of (rgb, [sdf...]); later layers are drawn over earlier ones."""
    scale = 100.0 / size
    pixels = []
    for y in range(size):
        for x in range(size):
            px, py = (x + 0.5) * scale, (y + 0.5) * scale
            r = g = b = 0.0
            a = 0.0
            for rgb, shapes in layers:
                d = min(shape(px, py) for shape in shapes) / scale
                coverage = max(0.0, min(1.0, 0.5 - d))
                if coverage <= 0:
                    continue
                # "over" with premultiplied colours
                r = rgb[0] * coverage + r * (1 - coverage)
                g = rgb[1] * coverage + g * (1 - coverage)
                b = rgb[2] * coverage + b * (1 - coverage)
                a = coverage + a * (1 - coverage)
            if a > 0:
                pixels.append((round(r / a), round(g / a), round(b / a), round(a * 255)))
            else:
                pixels.append((0, 0, 0, 0))
    write_png(os.path.join(HERE, name + ".png"), size, size, pixels)


DARK = (0x3d, 0x3c, 0x3c)
WHITE = (0xff, 0xff, 0xff)
GREEN = (0x49, 0x99, 0x49)
LIGHT = (0xb7, 0xb6, 0xb6)


def folder_outline(width):
    return stroke([(12, 30), (12, 80), (88, 80), (88, 38), (50, 38), (42, 28), (14, 28), (12, 30)], width)


DRAWINGS = {
    # a commit on a line of history
    "commit": [(DARK, [stroke([(6, 50), (30, 50)], 9), stroke([(70, 50), (94, 50)], 9),
                       ring(50, 50, 17, 9)])],
    # a folder with a plus: a new repository
    "new": [(DARK, [folder_outline(7)]),
            (GREEN, [stroke([(50, 47), (50, 71)], 8), stroke([(38, 59), (62, 59)], 8)])],
    # an arrow coming down into a tray: a copy from a server
    "clone": [(DARK, [stroke([(14, 60), (14, 84), (86, 84), (86, 60)], 7)]),
              (GREEN, [stroke([(50, 12), (50, 62)], 8),
                       polygon([(32, 50), (68, 50), (50, 72)])])],
    # an open folder: a repository that is already there
    "open": [(DARK, [stroke([(12, 78), (12, 26), (40, 26), (48, 36), (80, 36), (80, 46)], 7),
                     polygon([(12, 80), (26, 48), (94, 48), (80, 80)])])],
    # a branch leaving a line, for the feature-branch workflow on the dark head line
    "branch-bright": [(WHITE, [stroke([(32, 22), (32, 78)], 8),
                               stroke(curve((32, 66), (68, 62), (68, 32)), 8),
                               disc(32, 18, 10), disc(32, 82, 10), disc(68, 28, 10)])],
    # the same branch for the control column
    "branch": [(DARK, [stroke([(32, 22), (32, 78)], 8),
                       stroke(curve((32, 66), (68, 62), (68, 32)), 8),
                       disc(32, 18, 10), disc(32, 82, 10), disc(68, 28, 10)])],
    # changes coming down from the remote onto the line of history
    "update": [(DARK, [stroke([(12, 84), (88, 84)], 8), stroke([(50, 12), (50, 52)], 9),
                       polygon([(30, 46), (70, 46), (50, 70)])])],
    # changes going up from the line of history to the remote
    "push": [(DARK, [stroke([(12, 84), (88, 84)], 8), stroke([(50, 70), (50, 32)], 9),
                     polygon([(30, 38), (70, 38), (50, 14)])])],
    # two lines of history joining into one
    "merge": [(DARK, [stroke(curve((28, 24), (28, 56), (50, 64)), 8),
                      stroke(curve((72, 24), (72, 56), (50, 64)), 8),
                      stroke([(50, 64), (50, 80)], 8),
                      disc(28, 18, 10), disc(72, 18, 10), disc(50, 82, 10)])],
    # the corner that joins a submodule to the project above it
    "corner": [(LIGHT, [stroke([(30, 0), (30, 55), (80, 55)], 7)])],
}

SIZES = {
    "commit": [44, 132],
    "new": [44, 132],
    "clone": [44, 132],
    "open": [44, 132],
    "branch-bright": [44],
    "branch": [44, 132],
    "update": [44, 132],
    "push": [44, 132],
    "merge": [44, 132],
    "corner": [44],
}

if __name__ == "__main__":
    for name, layers in DRAWINGS.items():
        for size in SIZES[name]:
            suffix = "" if size == 44 else "-large"
            render(name + suffix, size, layers)
            print("wrote", name + suffix + ".png")
