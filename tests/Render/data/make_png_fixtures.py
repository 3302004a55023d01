#!/usr/bin/env python3
"""Writes the small PNG fixtures of the image tests with Python's own zlib,
so the reader is checked on files that libpng did not write."""
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, colour_type, rows, extra=b"", depth=8):
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


FIXTURES = {
    # Top row first, as in the file.
    "rgba2x2.png": png(2, 2, 6, [[255, 0, 0, 128, 0, 255, 0, 255], [0, 0, 255, 255, 10, 20, 30, 0]]),
    "grey2x2.png": png(2, 2, 0, [[0, 100], [200, 255]]),
    "rgb2x2.png": png(2, 2, 2, [[1, 2, 3, 4, 5, 6], [7, 8, 9, 250, 251, 252]]),
    # Three palette entries, the last one half transparent.
    "palette2x2.png": png(2, 2, 3, [[0, 1], [2, 0]],
                          chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255])) + chunk(b"tRNS", bytes([255, 255, 128]))),
}

if __name__ == "__main__":
    for name, data in FIXTURES.items():
        with open(name, "wb") as f:
            f.write(data)
