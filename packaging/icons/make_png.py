#!/usr/bin/env python3
"""Renders arcvane.png (256 x 256) from the same drawing as arcvane.svg and the window's icon: a rounded
blue square with five nested ridge arcs and a stem. Run it after changing the drawing; needs NumPy."""

import struct
import zlib

import numpy as np

SIZE, SAMPLES = 256, 4          # output pixels; samples per pixel along each axis
BLUE, RIDGE = (0x1F, 0x4E, 0x79), (0xF2, 0xF6, 0xFA)
HALF_PEN = 1.6                  # in the drawing's 64-unit square


def coverage():
    n = SIZE * SAMPLES
    y, x = (np.mgrid[0:n, 0:n] + 0.5) * (64.0 / n)
    # Rounded square 2..62 with corner radius 12.
    cx, cy = np.clip(x, 14, 50), np.clip(y, 14, 50)
    square = np.hypot(x - cx, y - cy) <= 12
    # Arcs around (32, 30) from 20 degrees below the right-hand horizontal, over the top, to 20 below the left.
    dx, dy = x - 32, y - 30
    angle = np.degrees(np.arctan2(-dy, dx))          # counter-clockwise, y up
    on_arc_span = (angle >= -20) | (angle <= -160)
    ridge = np.zeros_like(square)
    for ring in range(5):
        r = 5 + ring * 5
        ridge |= on_arc_span & (np.abs(np.hypot(dx, dy) - r) <= HALF_PEN)
        for end_x in (32 + r * np.cos(np.radians(20)), 32 - r * np.cos(np.radians(20))):
            ridge |= np.hypot(x - end_x, y - (30 + r * np.sin(np.radians(20)))) <= HALF_PEN
    stem_y = np.clip(y, 36, 54)
    ridge |= np.hypot(x - 32, y - stem_y) <= HALF_PEN

    def average(mask):
        return mask.reshape(SIZE, SAMPLES, SIZE, SAMPLES).mean(axis=(1, 3))
    return average(square), average(ridge & square)


def write_png(path, rgba):
    raw = b"".join(b"\0" + row.tobytes() for row in rgba)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


square, ridge = coverage()
rgba = np.zeros((SIZE, SIZE, 4))
for channel in range(3):
    rgba[..., channel] = BLUE[channel] * (1 - ridge / np.maximum(square, 1e-9)) + RIDGE[channel] * ridge / np.maximum(square, 1e-9)
rgba[..., 3] = square * 255
write_png("arcvane.png", np.round(rgba).astype(np.uint8))
