#!/usr/bin/env python3
"""Draws the viewer's cursors (32 x 32, monochrome with mask) and the More/Less arrow glyphs.

The pictures are built from simple shapes (capsules and rectangles): the filled area is white,
its one-pixel border black. Run from this folder to regenerate the .xbm and .xpm files.
"""
import math

SIZE = 32


def capsule(ax, ay, bx, by, r):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= r * r
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def ring(cx, cy, r_in, r_out):
    return lambda x, y: r_in * r_in <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def render(fill_shapes, ink_shapes=()):
    """Returns (ink, mask) grids: fill is white with a black border; ink shapes are black."""
    fill = [[any(s(x, y) for s in fill_shapes) for x in range(SIZE)] for y in range(SIZE)]
    ink = [[False] * SIZE for _ in range(SIZE)]
    mask = [[False] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            if fill[y][x]:
                mask[y][x] = True
                ink[y][x] = any(s(x, y) for s in ink_shapes)
                continue
            near = any(fill[y + j][x + i]
                       for j in (-1, 0, 1) for i in (-1, 0, 1)
                       if 0 <= x + i < SIZE and 0 <= y + j < SIZE)
            if near:
                mask[y][x] = ink[y][x] = True
    return ink, mask


def hand(finger_tops, thumb_tip):
    shapes = [rect(9, 15, 23, 24), capsule(11, 25, 21, 25, 2.2)]
    for column, top in zip((10, 14, 18, 22), finger_tops):
        shapes.append(capsule(column, top, column, 17, 1.2))
    shapes.append(capsule(9, 21, thumb_tip[0], thumb_tip[1], 1.6))
    return render(shapes)


def magnifier(sign):
    lens = [disc(14, 14, 9.5), capsule(21, 21, 27, 27, 2.3)]
    ink = [ring(14, 14, 8.2, 9.6), capsule(21, 21, 27, 27, 2.3), rect(10, 13, 18, 15)]
    if sign == '+':
        ink.append(rect(13, 10, 15, 18))
    return render(lens, ink)


def write_xbm(name, grid):
    data = []
    for row in grid:
        for byte in range(SIZE // 8):
            value = 0
            for bit in range(8):
                if row[byte * 8 + bit]:
                    value |= 1 << bit
            data.append(value)
    with open(name + '.xbm', 'w') as out:
        out.write(f'#define {name}_width {SIZE}\n#define {name}_height {SIZE}\n')
        out.write(f'static unsigned char {name}_bits[] = {{\n')
        for i in range(0, len(data), 12):
            out.write('  ' + ', '.join(f'0x{v:02x}' for v in data[i:i + 12]) + ',\n')
        out.write('};\n')


def write_cursor(name, picture):
    ink, mask = picture
    write_xbm(name, ink)
    write_xbm(name + '_mask', mask)


def write_arrow(name, pointing_down):
    rows = []
    for r in range(6):
        depth = r if pointing_down else 5 - r
        half = 5 - depth
        line = ''.join('#' if depth < 5 and 7.5 - half <= c + 0.5 <= 8.5 + half else '.'
                       for c in range(16))
        rows.append(line)
    with open(name + '.xpm', 'w') as out:
        out.write('/* XPM */\n')
        out.write(f'static const char *{name.replace("-", "_")}[] = {{\n')
        out.write('"16 6 2 1",\n". c None",\n"# c #3c3c3c",\n')
        out.write(',\n'.join(f'"{line}"' for line in rows))
        out.write('\n};\n')


if __name__ == '__main__':
    write_cursor('hand_grabber', hand((6, 4, 5, 7), (5, 15)))
    write_cursor('hand_grabber_fist', hand((12, 11, 11, 12), (7, 18)))
    write_cursor('zoom_in', magnifier('+'))
    write_cursor('zoom_out', magnifier('-'))
    write_arrow('more_settings_arrow_down', True)
    write_arrow('more_settings_arrow_up', False)
