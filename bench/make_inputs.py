#!/usr/bin/env python3
"""Writes the benchmark's inputs into a directory; each is a GIF that is valid at the block level.

  big      about 1 GiB: four images, each a long chain of 255-byte sub-blocks
  one_mib  the same layout in about 1 MiB, to compare peak memory with big
  tables   50,000 images, each with a 256-entry local colour table
  blocks   1,000,000 extensions and 1,000,000 1x1 images, alternating
  comments 1,000,000 frames, each a graphic control extension, a comment of 1 KiB in five
           sub-blocks and a 1x1 image (about 1 GB): what the blocks say, for quarvel-json
  comments_tenth  the same in 100,000 frames, to compare peak memory with comments
  tiny     a 2x2 image in under 100 bytes
  trailing tiny followed by 256 MiB of zeros after its terminator: one long run of stray bytes
  hole     tiny followed by a 1 GiB hole, a sparse file: stray bytes that the kernel makes up
           as zeros without reading a disk
and, for the collection cases of bench/run (write_collection):
  collection  20,000 GIFs in 100 folders of 200, copies of the examples and of the real-world
              files of ../shared/corpus taken in turn
and, for the LZW cases of bench/run (write_pictures), single 4000x4000 images of 256 greys
encoded by Pillow (python3-pil, run with /usr/bin/python3 when this Python lacks it):
  gradient  a smooth diagonal gradient, about 2 MB
  photo     soft shapes and a gradient with a little grain, about 11 MB
  noise     64 grey levels at random, about 16 MB
and, for bench/run --sweep only (write_sweep_inputs):
  medium   128 MiB in the layout of big, to be read through a pipe

Usage: make_inputs.py DIRECTORY
       make_inputs.py --pictures DIRECTORY
"""
import struct
import subprocess
import sys
from pathlib import Path

PICTURES = ("gradient", "photo", "noise")
PICTURE_SIZE = 4000


def screen(width, height, flags):
    # Signature and version, screen width and height, flags, background index, reserved byte.
    return b"GIF89a" + struct.pack("<HHBBB", width, height, flags, 0, 0)


def image_descriptor(left, top, width, height, flags):
    return b"," + struct.pack("<HHHHB", left, top, width, height, flags)


def two_colors():
    return bytes([0, 0, 0, 255, 255, 255])


def color_table_256():
    # Every component value appears, so every figure of the item tables is shown.
    return bytes((index * 3 + component) % 256 for index in range(256) for component in range(3))


def sub_block_run(total):
    """About `total` bytes of 255-byte sub-blocks, each with its length byte: a 1 MiB chunk to
    be written `chunks` times (which keeps the generator quick), then `tail`."""
    block = b"\xff" + bytes(range(255))
    blocks = total // len(block)
    return block * 4096, blocks // 4096, block * (blocks % 4096)


def write_long_chains(path, total_bytes, images):
    per_image = total_bytes // images
    with open(path, "wb") as out:
        out.write(screen(65535, 65535, 0x80) + two_colors())
        for _ in range(images):
            out.write(image_descriptor(0, 0, 65535, 65535, 0) + b"\x08")
            chunk, chunks, tail = sub_block_run(per_image)
            for _ in range(chunks):
                out.write(chunk)
            out.write(tail + b"\x00")
        out.write(b";")


def write_tables(path, images):
    one = image_descriptor(0, 0, 16, 16, 0x87) + color_table_256() + b"\x08\x01\x00\x00"
    with open(path, "wb") as out:
        out.write(screen(16, 16, 0x00) + one * images + b";")


def write_blocks(path, pairs):
    # A graphic control extension (code 249, four data bytes) and a 1x1 image of one sub-block.
    extension = b"!\xf9\x04\x00\x00\x00\x00\x00"
    image = image_descriptor(0, 0, 1, 1, 0) + b"\x02\x02\x4c\x01\x00"
    with open(path, "wb") as out:
        out.write(screen(1, 1, 0x80) + two_colors() + (extension + image) * pairs + b";")


COMMENT_FRAMES = 1_000_000


def write_comments(path, frames):
    # Printable text that JSON takes as it is, as most comments are.
    text = (b"The quick brown fox jumps over the lazy dog. " * 23)[:1024]
    comment = b"!\xfe" + b"".join(bytes([len(text[at:at + 255])]) + text[at:at + 255]
                                  for at in range(0, len(text), 255)) + b"\x00"
    control = b"!\xf9\x04\x04\x05\x00\x00\x00"  # leave in place, 5 hundredths
    image = image_descriptor(0, 0, 1, 1, 0) + b"\x02\x02\x4c\x01\x00"
    frame = control + comment + image
    with open(path, "wb") as out:
        out.write(screen(1, 1, 0x80) + two_colors())
        for _ in range(frames // 1000):
            out.write(frame * 1000)
        out.write(b";")


def write_tiny(path):
    image = image_descriptor(0, 0, 2, 2, 0) + b"\x02\x03\x84\x8f\x02\x00"
    Path(path).write_bytes(screen(2, 2, 0x80) + two_colors() + image + b";")


def write_trailing(path, tiny_path, zeros):
    chunk = bytes(1 << 20)
    with open(path, "wb") as out:
        out.write(Path(tiny_path).read_bytes())
        for _ in range(zeros // len(chunk)):
            out.write(chunk)


HOLE_SIZE = 1 << 30
COLLECTION_FILES = 20_000
COLLECTION_FOLDERS = 100


def collection_sources(root):
    """The GIFs a collection is made of: the examples, then the corpus beside the project when
    it is there (without it the collection is of the examples alone, and far smaller)."""
    def gifs(folder):
        return sorted(path for path in folder.glob("*") if path.suffix.lower() == ".gif")
    return gifs(root / "examples") + gifs(root.parent / "shared" / "corpus")


def write_collection(directory, sources, files=COLLECTION_FILES, folders=COLLECTION_FOLDERS):
    """`files` GIFs in `folders` folders (000, 001, ...) of equal share, copies of `sources`
    taken in turn, each one's name kept after a serial number. Copies rather than links, so
    that every file is its own bytes in the page cache, as in a real tree."""
    contents = [(source.name, source.read_bytes()) for source in sources]
    per_folder = files // folders
    for folder in range(folders):
        path = directory / f"{folder:03d}"
        path.mkdir(parents=True)
        for index in range(folder * per_folder, (folder + 1) * per_folder):
            name, data = contents[index % len(contents)]
            (path / f"{index:05d}-{name}").write_bytes(data)


def write_hole(path, tiny_path):
    with open(path, "wb") as out:
        out.write(Path(tiny_path).read_bytes())
        out.truncate(HOLE_SIZE)


def write_pictures_here(directory):
    """The pictures, with this Python's Pillow."""
    from PIL import Image, ImageChops, ImageFilter
    size = (PICTURE_SIZE, PICTURE_SIZE)
    across = Image.linear_gradient("L").resize(size)
    gradient = ImageChops.add(across, across.transpose(Image.Transpose.ROTATE_90), scale=2.0)
    gradient.save(directory / "gradient", format="GIF")
    shapes = Image.effect_mandelbrot(size, (-2.2, -1.5, 1, 1.5), 64).filter(
        ImageFilter.GaussianBlur(6))
    grain = Image.effect_noise(size, 1.5)
    photo = ImageChops.add(ImageChops.add(shapes, gradient, scale=2.0), grain, offset=-128)
    photo.save(directory / "photo", format="GIF")
    # effect_noise is random from run to run; its sizes vary by a few kilobytes.
    noise = Image.effect_noise(size, 64).point(lambda value: value // 4)
    noise.save(directory / "noise", format="GIF")


def write_pictures(directory):
    """The pictures, with Pillow: here when this Python has it, else by Debian's python3."""
    try:
        import PIL  # noqa: F401
    except ImportError:
        subprocess.run(["/usr/bin/python3", __file__, "--pictures", str(directory)], check=True)
        return
    write_pictures_here(Path(directory))


def write_sweep_inputs(directory):
    write_long_chains(directory / "medium", 128 << 20, 1)


def main_into(directory):
    write_long_chains(directory / "big", 1 << 30, 4)
    write_long_chains(directory / "one_mib", 1 << 20, 1)
    write_tables(directory / "tables", 50_000)
    write_blocks(directory / "blocks", 1_000_000)
    write_comments(directory / "comments", COMMENT_FRAMES)
    write_comments(directory / "comments_tenth", COMMENT_FRAMES // 10)
    write_tiny(directory / "tiny")
    write_trailing(directory / "trailing", directory / "tiny", 256 << 20)
    write_hole(directory / "hole", directory / "tiny")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--pictures":
        write_pictures_here(Path(sys.argv[2]))
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main_into(Path(sys.argv[1]))
    write_pictures(Path(sys.argv[1]))


if __name__ == "__main__":
    main()
