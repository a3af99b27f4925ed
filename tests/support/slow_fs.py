#!/usr/bin/python3
"""A read-only file system for tests whose reads wait as each file's name says.

    slow_fs.py SOURCE MOUNTPOINT

It shows the files of SOURCE. Reads of a file named slow-* wait 3 s the first time; reads of a
file named dead-* wait until a file named "release" appears in SOURCE; reads of a file named
stall-* do so once a file named "stall" appears there. Everything else reads at once. A read
that waits for "release" is told on standard output as it starts to wait, with the thread that
asked ("held NAME TID"; 0 for the kernel's own read-ahead, which holds no one): from then on,
that thread cannot end before the read is answered or the connection cut.
"""
import os
import sys
import threading
import time

from fusepy import FUSE, Operations, fuse_get_context


class SlowFs(Operations):
    def __init__(self, source):
        self.source = source
        self.guard = threading.Lock()
        self.read_once = set()

    def _path(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def getattr(self, path, fh=None):
        st = os.lstat(self._path(path))
        keys = ("st_mode", "st_size", "st_nlink", "st_uid", "st_gid", "st_atime", "st_mtime", "st_ctime")
        return {key: getattr(st, key) for key in keys}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def open(self, path, flags):
        return os.open(self._path(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        name = os.path.basename(path)
        if name.startswith("slow-"):
            with self.guard:
                first = path not in self.read_once
                self.read_once.add(path)
            if first:
                time.sleep(3)
        stalled = name.startswith("stall-") and os.path.exists(os.path.join(self.source, "stall"))
        if name.startswith("dead-") or stalled:
            print("held", name, fuse_get_context()[2], flush=True)
            while not os.path.exists(os.path.join(self.source, "release")):
                time.sleep(0.05)
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)
        return 0


if __name__ == "__main__":
    # Reads go to the file system as each reader asks, never through the page cache: a reader
    # waiting on a page the kernel reads ahead for it could still be killed.
    FUSE(SlowFs(sys.argv[1]), sys.argv[2], foreground=True, ro=True, direct_io=True)
