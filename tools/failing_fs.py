#!/usr/bin/env python3
"""A read-only FUSE file system whose files cannot be read past a chosen offset.

    failing_fs.py MOUNTPOINT FILE OFFSET [FILE OFFSET ...]

serves each FILE at the root of MOUNTPOINT under its base name, with its true size. A read
below OFFSET gets the file's bytes up to OFFSET at most; a read at or past OFFSET fails with
EIO, as on a failing disk, a network share that drops or a USB stick pulled out. OFFSET 0
fails the first read; OFFSET at the file's size fails the read that would meet its end.

Reads bypass the kernel's page cache (direct_io): each read of a program is one read here, and
a read cut short at OFFSET reaches the program as it is, where through the cache it would be
taken for the end of the file. Runs in the foreground until unmounted (fusermount3 -u
MOUNTPOINT) or ended by a signal, and is unmounted however it ends, SIGKILL included
(auto_unmount: fusermount watches it). Needs fusepy (Debian's python3-fusepy) and /dev/fuse.
"""
import errno
import os
import stat
import sys

try:
    import fusepy as fuse  # the module's name in Debian's python3-fusepy
except ImportError:
    import fuse


class FailingFs(fuse.Operations):
    def __init__(self, files):
        # base name -> (bytes, offset of the first byte that fails)
        self.files = files

    def _file(self, path):
        entry = self.files.get(path.lstrip("/"))
        if entry is None:
            raise fuse.FuseOSError(errno.ENOENT)
        return entry

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o555, "st_nlink": 2}
        data, _ = self._file(path)
        return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": len(data)}

    def readdir(self, path, fh):
        return [".", ".."] + sorted(self.files)

    def open(self, path, flags):
        self._file(path)
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise fuse.FuseOSError(errno.EROFS)
        return 0

    def read(self, path, size, offset, fh):
        data, fail_at = self._file(path)
        # An OFFSET at the size fails the read that would have met the end of the file; one
        # past the size leaves the file whole.
        if offset >= fail_at:
            raise fuse.FuseOSError(errno.EIO)
        return data[offset:min(offset + size, fail_at)]


def main(argv):
    if len(argv) < 4 or len(argv) % 2 != 0:
        sys.exit("usage: failing_fs.py MOUNTPOINT FILE OFFSET [FILE OFFSET ...]")
    files = {}
    for name, offset in zip(argv[2::2], argv[3::2]):
        with open(name, "rb") as f:
            files[os.path.basename(name)] = (f.read(), int(offset))
    fuse.FUSE(FailingFs(files), argv[1], foreground=True, nothreads=True, ro=True,
              direct_io=True, auto_unmount=True, fsname="failing_fs")


if __name__ == "__main__":
    main(sys.argv)
