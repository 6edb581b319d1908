"""Pictures that look like frames of real shots, for demos: a beach at dusk, a street at night,
hills by day, a room. The seed lays the scene out (where the sun, the buildings, the hills and
the window are, and the side the light comes from) and `variation` is another camera or take
of the set-up: each step pans a little to the right, opens the exposure a little and warms
the balance. The shots of one scene keep their perceptual hashes close, as coverage of one
set-up does (the light across the scene keeps flat areas from flipping gradient bits), while
two seeds of one look are two places."""

import math
import random
import zlib

LOOKS = ("dusk", "night", "day", "interior")

# The part of the scene's width one frame shows, and the pan of one variation step.
_VIEW = 0.8
_PAN = 0.008


class _Canvas:
    """RGB floats, painted in scene coordinates: x across the scene from 0 (a frame shows
    `_VIEW` of it, panned by the variation), v down the frame from 0 to 1."""

    def __init__(self, width, height, pan):
        self.width, self.height, self.pan = width, height, pan
        self.rgb = [0.0] * (width * height * 3)

    def px(self, x):
        return (x - self.pan) / _VIEW * self.width

    def py(self, v):
        return v * self.height

    def scene_x(self, column):
        return self.pan + (column + 0.5) / self.width * _VIEW

    def put(self, column, row, colour, alpha=1.0):
        i = (row * self.width + column) * 3
        rgb = self.rgb
        for c in range(3):
            rgb[i + c] += (colour[c] - rgb[i + c]) * alpha

    def vertical(self, v0, v1, top, bottom):
        """Fills the rows from v0 to v1 with a gradient from `top` to `bottom`."""
        r0, r1 = max(0, int(self.py(v0))), min(self.height, int(math.ceil(self.py(v1))))
        for row in range(r0, r1):
            colour = _mix(top, bottom, (row - r0) / max(1, r1 - r0 - 1))
            for column in range(self.width):
                self.put(column, row, colour)

    def below(self, ridge, top, bottom, depth=0.3):
        """Fills each column below the line v = ridge(x), darkening towards `bottom` over
        `depth` of the frame: ground, hills, water."""
        for column in range(self.width):
            start = max(0, int(self.py(ridge(self.scene_x(column)))))
            for row in range(start, self.height):
                t = min(1.0, (row - start) / (depth * self.height))
                self.put(column, row, _mix(top, bottom, t))

    def rect(self, x0, v0, x1, v1, colour, alpha=1.0):
        c0, c1 = max(0, int(self.px(x0))), min(self.width, int(math.ceil(self.px(x1))))
        r0, r1 = max(0, int(self.py(v0))), min(self.height, int(math.ceil(self.py(v1))))
        for row in range(r0, r1):
            for column in range(c0, c1):
                self.put(column, row, colour, alpha)

    def disc(self, x, v, radius, colour, glow=0.0):
        """A disc of `radius` (in frame heights) with a soft halo `glow` times as wide."""
        cx, cy = self.px(x), self.py(v)
        r = radius * self.height
        reach = r * (1.0 + glow)
        for row in range(max(0, int(cy - reach)), min(self.height, int(cy + reach) + 1)):
            for column in range(max(0, int(cx - reach)), min(self.width, int(cx + reach) + 1)):
                d = math.hypot(column + 0.5 - cx, row + 0.5 - cy)
                if d <= r:
                    self.put(column, row, colour)
                elif d < reach:
                    self.put(column, row, colour, 0.6 * ((reach - d) / (reach - r)) ** 2)

    def finish(self, variation, light):
        """The light falling across the scene from the side `light` (-1 left, 1 right), then the
        camera's part: a vignette, and per variation step a little more exposure and a warmer
        balance (as another camera or take of the set-up), clamped to bytes."""
        lift = 3.0 * variation
        balance = (1.0 + 0.05 * variation, 1.0, 1.0 - 0.05 * variation)
        out = bytearray(len(self.rgb))
        w, h = self.width, self.height
        for row in range(h):
            dy = (row + 0.5) / h - 0.5
            for column in range(w):
                dx = (column + 0.5) / w - 0.5
                side = 0.5 + light * (self.scene_x(column) - 0.5)
                gain = (0.7 + 0.6 * side) * (1.0 - 0.55 * (dx * dx + dy * dy))
                i = (row * w + column) * 3
                for c in range(3):
                    out[i + c] = max(0, min(255, int(self.rgb[i + c] * gain * balance[c] + lift + 24 * side)))
        return bytes(out)


def _mix(a, b, t):
    return tuple(a[c] + (b[c] - a[c]) * t for c in range(3))


def _dusk(canvas, rng):
    horizon = rng.uniform(0.5, 0.6)
    shore = horizon + rng.uniform(0.18, 0.24)
    sun_x = rng.uniform(0.35, 0.75)
    canvas.vertical(0.0, horizon, (46, 32, 84), (250, 146, 66))
    canvas.disc(sun_x, horizon - 0.07, 0.07, (255, 228, 160), glow=2.5)
    canvas.vertical(horizon, 1.0, (94, 64, 96), (28, 26, 54))
    # The sun's path on the water, broken by the swell.
    for k in range(int((shore - horizon) * 60)):
        v = horizon + 0.004 + k / 60
        half = 0.01 + 0.12 * (v - horizon) * rng.uniform(0.3, 1.0)
        shift = rng.uniform(-0.01, 0.01)
        canvas.rect(sun_x + shift - half, v, sun_x + shift + half, v + 0.006, (255, 196, 120), alpha=0.3)
    slope = rng.uniform(-0.08, 0.08)
    canvas.below(lambda x: shore + slope * (x - 0.5), (150, 104, 72), (64, 44, 36), depth=0.25)
    # A figure on the sand, against the light.
    fx = rng.uniform(0.2, 0.9)
    feet = shore + slope * (fx - 0.5) + 0.08
    canvas.rect(fx - 0.012, feet - 0.2, fx + 0.012, feet, (24, 18, 24))
    canvas.disc(fx, feet - 0.23, 0.035, (24, 18, 24))


def _night(canvas, rng):
    street = rng.uniform(0.72, 0.8)
    canvas.vertical(0.0, street, (6, 8, 26), (34, 30, 58))
    x = -0.05
    while x < 1.15:
        width = rng.uniform(0.07, 0.17)
        top = rng.uniform(0.12, 0.5)
        shade = rng.uniform(14, 34)
        canvas.rect(x, top, x + width - 0.006, street, (shade, shade, shade + 10))
        lit = rng.uniform(0.2, 0.5)
        wy = top + 0.04
        while wy < street - 0.06:
            wx = x + 0.012
            while wx < x + width - 0.03:
                if rng.random() < lit:
                    canvas.rect(wx, wy, wx + 0.014, wy + 0.03, (250, rng.uniform(180, 215), 110))
                wx += 0.028
            wy += 0.065
        x += width
    canvas.vertical(street, 1.0, (40, 38, 44), (18, 18, 22))
    for k in range(8):
        canvas.rect(k * 0.16, 0.9, k * 0.16 + 0.07, 0.915, (200, 190, 120))
    lamp = rng.uniform(0.0, 0.2)
    while lamp < 1.15:
        canvas.rect(lamp - 0.004, street - 0.32, lamp + 0.004, street + 0.02, (50, 50, 56))
        canvas.disc(lamp, street - 0.33, 0.02, (255, 214, 140), glow=3.0)
        lamp += rng.uniform(0.3, 0.45)


def _day(canvas, rng):
    canvas.vertical(0.0, 0.7, (84, 142, 224), (206, 226, 244))
    for _ in range(4):
        cx, cv = rng.uniform(0.0, 1.1), rng.uniform(0.08, 0.3)
        for k in range(4):
            canvas.disc(cx + k * 0.035, cv + rng.uniform(-0.02, 0.02), rng.uniform(0.04, 0.07), (246, 248, 252),
                        glow=0.5)
    far = rng.uniform(0.45, 0.55)
    p1, p2 = rng.uniform(0, 6.3), rng.uniform(0, 6.3)
    canvas.below(lambda x: far + 0.05 * math.sin(6 * x + p1), (112, 146, 150), (80, 120, 100), depth=0.3)
    near = far + rng.uniform(0.12, 0.18)
    canvas.below(lambda x: near + 0.06 * math.sin(4 * x + p2), (96, 160, 60), (38, 96, 28), depth=0.35)
    # A road from over the near hill to the bottom of the frame.
    vx = rng.uniform(0.4, 0.7)
    crest = near + 0.06 * math.sin(4 * vx + p2) + 0.01
    for row in range(canvas.height):
        v = (row + 0.5) / canvas.height
        if v < crest:
            continue
        depth = (v - crest) / (1.0 - crest)
        half = 0.004 + 0.3 * depth * depth
        canvas.rect(vx - half, v, vx + half, v + 1.0 / canvas.height, _mix((132, 126, 112), (84, 80, 76), depth))
        if int(depth * depth * 12) % 2 == 0:
            line = 0.002 + 0.012 * depth
            canvas.rect(vx - line, v, vx + line, v + 1.0 / canvas.height, (226, 220, 200))
    for _ in range(3):
        tx = rng.uniform(0.0, 1.1)
        base = near + 0.06 * math.sin(4 * tx + p2) + 0.05
        canvas.rect(tx - 0.008, base - 0.12, tx + 0.008, base, (64, 44, 28))
        canvas.disc(tx, base - 0.16, 0.09, (34, 82, 30))


def _interior(canvas, rng):
    wall = (rng.uniform(140, 175), rng.uniform(100, 125), rng.uniform(70, 90))
    floor = rng.uniform(0.72, 0.8)
    canvas.vertical(0.0, floor, wall, _mix(wall, (30, 20, 16), 0.5))
    canvas.vertical(floor, 1.0, (110, 70, 42), (52, 32, 20))
    # A window onto a bright day, with its bars.
    wx, ww = rng.uniform(0.1, 0.55), rng.uniform(0.22, 0.3)
    canvas.rect(wx, 0.14, wx + ww, 0.62, (214, 228, 240))
    canvas.rect(wx, 0.44, wx + ww, 0.62, (150, 180, 150))
    canvas.rect(wx + ww / 2 - 0.006, 0.14, wx + ww / 2 + 0.006, 0.62, (60, 46, 36))
    canvas.rect(wx, 0.37, wx + ww, 0.385, (60, 46, 36))
    # A picture on the wall, a table and a lamp on it.
    px = wx + ww + rng.uniform(0.12, 0.25)
    canvas.rect(px, 0.2, px + 0.12, 0.38, (52, 36, 26))
    canvas.rect(px + 0.01, 0.22, px + 0.11, 0.36, (64, 94, 120))
    tx = rng.uniform(0.0, 0.6)
    canvas.rect(tx, floor - 0.14, tx + 0.34, floor - 0.11, (72, 46, 30))
    canvas.rect(tx + 0.02, floor - 0.11, tx + 0.035, floor + 0.1, (60, 38, 24))
    canvas.rect(tx + 0.305, floor - 0.11, tx + 0.32, floor + 0.1, (60, 38, 24))
    canvas.rect(tx + 0.25, floor - 0.26, tx + 0.258, floor - 0.14, (40, 32, 26))
    canvas.disc(tx + 0.254, floor - 0.28, 0.045, (255, 216, 150), glow=2.0)


_PAINTERS = {"dusk": _dusk, "night": _night, "day": _day, "interior": _interior}


def shot_picture(look, seed, variation, width, height):
    """RGB bytes (rows from the top) of a frame of the scene `seed` of one of the `LOOKS`."""
    if look not in _PAINTERS:
        raise ValueError("unknown look %r (one of %s)" % (look, ", ".join(LOOKS)))
    canvas = _Canvas(width, height, _PAN * variation)
    rng = random.Random(zlib.crc32(("%s/%s" % (look, seed)).encode("utf-8")))
    light = rng.choice((-1, 1))
    _PAINTERS[look](canvas, rng)
    return canvas.finish(variation, light)
