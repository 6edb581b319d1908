"""Files the stand-in writes where Resolve would: EDL exports and PNG stills."""

import struct
import zlib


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
    """Writes a CMX3600 EDL. events: (reel, clip_name, src_in, src_out, rec_in, rec_out)."""
    lines = ["TITLE: %s" % title, "FCM: %s" % ("DROP FRAME" if drop_frame else "NON-DROP FRAME"), ""]
    for number, (reel, clip, src_in, src_out, rec_in, rec_out) in enumerate(events, start=1):
        tcs = [frames_to_timecode(f, fps, drop_frame) for f in (src_in, src_out, rec_in, rec_out)]
        reel_column = reel.encode("ascii", "replace")[:8].decode("ascii").rstrip()
        lines.append("%03d  %-8s V     C        %s %s %s %s" % (number, reel_column, *tcs))
        lines.append("* FROM CLIP NAME: %s" % clip)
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


def picture_for(name, width, height):
    """Deterministic RGB bytes for a clip name: a few colour blocks and a gradient."""
    seed = zlib.crc32(name.encode("utf-8"))
    colours = [((seed >> (8 * k)) & 0xFF, (seed >> (8 * k + 3)) & 0xFF, (seed >> (8 * k + 5)) & 0xFF)
               for k in range(4)]
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            block = (2 if y >= height // 2 else 0) + (1 if x >= width // 2 else 0)
            r, g, b = colours[block]
            shade = (x * 255) // max(1, width - 1)
            row += bytes(((r + shade) // 2, g, (b + 255 - shade) // 2))
        rows.append(bytes(row))
    return b"".join(rows)


def png_bytes(width, height, rgb):
    raw = b"".join(b"\x00" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(raw))
            + _chunk(b"IEND", b""))
