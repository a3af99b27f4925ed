#!/usr/bin/python3
"""The physical memory a group of processes holds together: each resident page counted once,
however many of the processes map it, read from /proc/PID/pagemap (its frame numbers are
visible to root only).

    bench/footprint.py PID...

Prints the total (kB) on the first line, then "PID kB" for each process in the order given:
the pages it maps that no process before it in the list maps (a page goes to the first that
maps it), and its swapped-out pages, which have no frame to compare and count as its own.
"""
import os
import sys
from array import array

PAGE = os.sysconf("SC_PAGE_SIZE")
PRESENT = 1 << 63
SWAPPED = 1 << 62
FRAME = (1 << 55) - 1
CHUNK = 1 << 16  # pagemap entries read at once: a large reserved mapping costs no more memory


def pages(pid):
    """The frames of a process's resident pages and the number of its swapped-out pages; none
    for a process that has ended."""
    frames, swapped, nonzero = set(), 0, False
    try:
        with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/pagemap", "rb", 0) as pagemap:
            for line in maps:
                start, end = (int(a, 16) // PAGE for a in line.split(None, 1)[0].split("-"))
                for first in range(start, end, CHUNK):
                    count = min(CHUNK, end - first)
                    try:
                        pagemap.seek(first * 8)
                        data = pagemap.read(count * 8)
                    except OSError:
                        break  # [vsyscall] lies outside what the process's pagemap covers
                    entries = array("Q", data[: len(data) // 8 * 8])
                    for entry in entries:
                        if entry & PRESENT:
                            frame = entry & FRAME
                            frames.add(frame)
                            nonzero = nonzero or frame != 0
                        elif entry & SWAPPED:
                            swapped += 1
    except (FileNotFoundError, ProcessLookupError):
        return set(), 0
    except PermissionError:
        sys.exit(f"footprint.py: process {pid} cannot be read; it must run as root")
    if frames and not nonzero:
        sys.exit("footprint.py: the page frames are hidden; it must run as root")
    return frames, swapped


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    seen, shares = set(), []
    for pid in sys.argv[1:]:
        frames, swapped = pages(int(pid))
        shares.append((pid, len(frames - seen) + swapped))
        seen |= frames
    total = sum(share for _, share in shares)
    print(total * PAGE // 1024)
    for pid, share in shares:
        print(pid, share * PAGE // 1024)


main()
