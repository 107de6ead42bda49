#!/usr/bin/env python3
"""Writes the example GIFs of examples/, byte by byte, so that every one of them is the
project's own. Run it from anywhere; it rewrites the files in place.

Given a built quarvel (tools/make_examples.py build/release/quarvel), it also writes each
example's reports beside it, NAME.hex.txt, NAME.dec.txt and NAME.pct.txt: the exact standard
output of `quarvel -h NAME.gif` and so on, which app/examples_test.cpp holds the program to.
Read the changes before committing them: they become the expected output."""

import pathlib
import struct
import subprocess
import sys

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent / "examples"


def word(value):
    return struct.pack("<H", value)


def screen(width, height, flags, background=0, version=b"GIF89a"):
    return version + word(width) + word(height) + bytes([flags, background, 0])


def colors(entries):
    return b"".join(bytes(rgb) for rgb in entries)


def chain(data):
    """Data as sub-blocks of at most 255 bytes, closed by a zero length byte."""
    out = b""
    for at in range(0, len(data), 255):
        piece = data[at:at + 255]
        out += bytes([len(piece)]) + piece
    return out + b"\0"


def image(left, top, width, height, flags, code_size, data, local=b""):
    return (b"," + word(left) + word(top) + word(width) + word(height) + bytes([flags]) +
            local + bytes([code_size]) + chain(data))


def extension(code, data):
    return b"!" + bytes([code]) + chain(data)


# LZW data for a 2x2 image of colour 0 at code size 2: clear, 0, 0, 0, 0, end.
TINY_LZW = bytes([0x84, 0x8F, 0x02])
GREYS = [(v, v, v) for v in range(0, 256, 64)]


def still():
    """A 2x2 picture in two colours, GIF87a."""
    return (screen(2, 2, 0x80, version=b"GIF87a") + colors([(0, 0, 0), (255, 255, 255)]) +
            image(0, 0, 2, 2, 0x00, 2, TINY_LZW) + b";")


def animation():
    """Two frames, the second with a local table, with a loop, a delay and a comment."""
    loop = b"!\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    delay = extension(0xF9, bytes([0x04, 0x0A, 0x00, 0x00]))
    return (screen(4, 4, 0x91) + colors(GREYS) + loop +
            delay + image(0, 0, 4, 4, 0x00, 2, bytes([0x84, 0x1D, 0x81, 0x7A, 0x50])) +
            delay + image(1, 1, 2, 2, 0x81, 2, TINY_LZW,
                          local=colors([(255, 0, 0), (0, 255, 0), (0, 0, 255), (9, 9, 9)])) +
            extension(0xFE, b"made by the quarvel project") + b";")


def interlaced():
    """One interlaced 8x8 image with a 16-colour global table."""
    table = [(r * 17, 255 - r * 17, (r * 40) % 256) for r in range(16)]
    return (screen(8, 8, 0xB3) + colors(table) + image(0, 0, 8, 8, 0x40, 4, bytes(20)) + b";")


def stray_bytes():
    """Stray bytes before the image and after it, and no terminator."""
    return (screen(2, 2, 0x00) + b"junk" + image(0, 0, 2, 2, 0x00, 2, TINY_LZW) + b"\0\0\0")


def truncated():
    """An image whose data ends in the middle of a sub-block."""
    whole = screen(16, 16, 0x80) + colors([(0, 0, 0), (255, 255, 255)]) + \
        image(0, 0, 16, 16, 0x00, 2, bytes(range(40)))
    return whole[:-20]


MODES = [("-h", "hex"), ("-d", "dec"), ("-p", "pct")]


def write_reports(quarvel, name):
    for option, suffix in MODES:
        # Run in examples/ on the bare name, as the test runs it.
        run = subprocess.run([quarvel, option, f"{name}.gif"], cwd=EXAMPLES,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, check=False)
        (EXAMPLES / f"{name}.{suffix}.txt").write_bytes(run.stdout)
        print(f"{name}.{suffix}.txt: exit status {run.returncode}")


def main():
    quarvel = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else None
    EXAMPLES.mkdir(exist_ok=True)
    for name, make in [("still", still), ("animation", animation), ("interlaced", interlaced),
                       ("stray_bytes", stray_bytes), ("truncated", truncated)]:
        (EXAMPLES / f"{name}.gif").write_bytes(make())
        if quarvel:
            write_reports(quarvel, name)


if __name__ == "__main__":
    main()
