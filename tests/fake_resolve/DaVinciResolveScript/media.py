"""Files the stand-in writes where Resolve would (EDL exports, PNG stills), the timecode
arithmetic behind its playhead, and the deterministic pictures of its shots."""

import random
import struct
import zlib

from . import looks


def _rounded_rate(fps):
    return max(1, int(fps + 0.5))


def frames_to_timecode(frames, fps, drop_frame):
    """Timecode text of a frame count, with ";" before the frames in drop frame."""
    rate = _rounded_rate(fps)
    frames = max(0, int(frames))
    drop = drop_frame and rate % 30 == 0
    if drop:
        dropped = 2 * (rate // 30)
        per_minute = rate * 60 - dropped
        per_ten = per_minute * 10 + dropped
        tens, rest = divmod(frames, per_ten)
        if rest > dropped:
            frames += dropped * 9 * tens + dropped * ((rest - dropped) // per_minute)
        else:
            frames += dropped * 9 * tens
    ff = frames % rate
    total_seconds = frames // rate
    ss = total_seconds % 60
    mm = (total_seconds // 60) % 60
    hh = total_seconds // 3600
    sep = ";" if drop else ":"
    return "%02d:%02d:%02d%s%02d" % (hh, mm, ss, sep, ff)


def timecode_to_frames(text, fps, drop_frame):
    parts = text.replace(";", ":").split(":")
    hh, mm, ss, ff = (int(p) for p in parts)
    rate = _rounded_rate(fps)
    total_minutes = hh * 60 + mm
    frames = (total_minutes * 60 + ss) * rate + ff
    if drop_frame and rate % 30 == 0:
        dropped = 2 * (rate // 30)
        frames -= dropped * (total_minutes - total_minutes // 10)
    return frames


def write_edl(path, title, events, fps, drop_frame):
    """Writes a CMX3600 EDL. events: (reel, clip_name, src_in, src_out, rec_in, rec_out[, dissolve]).
    A zero-length event opens a dissolve: it and the next event (whose `dissolve` is the length
    in frames) share an event number, and the clip names read "FROM" one "TO" the other."""
    lines = ["TITLE: %s" % title, "FCM: %s" % ("DROP FRAME" if drop_frame else "NON-DROP FRAME"), ""]
    number = 0
    outgoing = None
    for event in events:
        reel, clip, src_in, src_out, rec_in, rec_out = event[:6]
        dissolve = event[6] if len(event) > 6 else 0
        if not (dissolve and outgoing is not None):
            number += 1
        tcs = [frames_to_timecode(f, fps, drop_frame) for f in (src_in, src_out, rec_in, rec_out)]
        reel_column = reel.encode("ascii", "replace")[:8].decode("ascii").rstrip()
        if dissolve:
            lines.append("%03d  %-8s V     D    %03d %s %s %s %s" % (number, reel_column, dissolve, *tcs))
        else:
            lines.append("%03d  %-8s V     C        %s %s %s %s" % (number, reel_column, *tcs))
        if rec_in == rec_out:
            outgoing = clip
            continue
        if dissolve and outgoing is not None:
            lines.append("* FROM CLIP NAME: %s" % outgoing)
            lines.append("* TO CLIP NAME: %s" % clip)
        else:
            lines.append("* FROM CLIP NAME: %s" % clip)
        outgoing = None
        lines.append("")
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def read_edl_events(path, fps, drop_frame):
    """The (clip_name, src_in, src_out, rec_in, rec_out) events of an EDL, for timeline imports."""
    events = []
    with open(path, encoding="utf-8", errors="replace") as src:
        for line in src:
            fields = line.split()
            if len(fields) >= 8 and fields[0].isdigit() and fields[2] == "V":
                tcs = [timecode_to_frames(t, fps, drop_frame) for t in fields[-4:]]
                events.append([fields[1], *tcs])
            elif line.startswith("* FROM CLIP NAME:") and events:
                events[-1][0] = line.split(":", 1)[1].strip()
    return [tuple(e) for e in events]


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _grid(seed):
    """The colour cells of a picture family: a coarse random grid, so that the picture has only
    low frequencies and a small shift changes it a little, as the frames of one shot differ."""
    rng = random.Random(zlib.crc32(str(seed).encode("utf-8")))
    return [[(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(GRID_W)]
            for _ in range(GRID_H)]


GRID_W, GRID_H = 6, 4


def picture(seed, variation, width, height, look=None):
    """Deterministic RGB bytes (rows from the top, 3 bytes per pixel) of the family `seed`.
    Pictures of one family with small `variation` numbers look alike (the grid is sampled a
    little further to the right and a little brighter per step); other families differ. With
    a `look`, the family is a scene of that kind (looks.py) instead of a colour grid."""
    key = (str(seed), variation, width, height, look)
    cached = _PICTURES.get(key)
    if cached is not None:
        return cached
    if look is not None:
        data = looks.shot_picture(look, seed, variation, width, height)
        _remember(key, data)
        return data
    grid = _grid(seed)
    shift = 0.08 * variation
    bright = int(2 * variation)
    columns = []
    for x in range(width):
        gx = min(GRID_W - 1.0, max(0.0, x * (GRID_W - 1.0) / max(1, width - 1) * 0.9 + shift))
        x0 = min(int(gx), GRID_W - 2)
        columns.append((x0, gx - x0))
    # Each grid row, sampled across the picture's columns once.
    lines = []
    for cells in grid:
        line = []
        for x0, fx in columns:
            left, right = cells[x0], cells[x0 + 1]
            line.extend(left[c] * (1 - fx) + right[c] * fx for c in range(3))
        lines.append(line)
    rows = []
    for y in range(height):
        gy = y * (GRID_H - 1.0) / max(1, height - 1)
        y0 = min(int(gy), GRID_H - 2)
        fy = gy - y0
        top, bottom = lines[y0], lines[y0 + 1]
        rows.append(bytes(max(0, min(255, int(t * (1 - fy) + b * fy) + bright)) for t, b in zip(top, bottom)))
    data = b"".join(rows)
    _remember(key, data)
    return data


_PICTURES = {}


def _remember(key, data):
    if len(_PICTURES) > 4096:
        _PICTURES.clear()
    _PICTURES[key] = data


def picture_for(name, width, height):
    """The picture of a family named by a text, at variation 0."""
    return picture(name, 0, width, height)


def corrupt_png_bytes():
    """A file that begins like a PNG and then breaks off: what a failed disk write leaves."""
    return b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR\x00\x00"


def garbage_edl_bytes():
    """Bytes that are no EDL and no UTF-8 text."""
    return b"\xff\xfe\x00\x00TITLE\x00\x9c\x80 binary \xc3\x28\x00\x01\x02"


def png_bytes(width, height, rgb):
    raw = b"".join(b"\x00" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(raw))
            + _chunk(b"IEND", b""))
