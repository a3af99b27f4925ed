#!/usr/bin/python3
"""Writes the fuzz corpus into a folder: hostile files, the five fixtures as made, and 400
mutations of each (bit flips, truncations, swapped chunks, and combinations of them); and a
tagged MP3 (ID3v2), FLAC, Ogg and M4A, with 100 mutations each, which often land in the tags.

    mutate.py FOLDER [--seed N] [--per-format N]

The same seed gives the same files: the fixtures are made by GStreamer, then what their muxers
write from the clock or at random (MP4 times, the Ogg stream serial) is set to fixed values.
"""

import argparse
import hashlib
import os
import random
import struct
import subprocess
import sys

SECONDS = 3
RATE = 44100

ENCODERS = {
    "mp3": "lamemp3enc target=bitrate bitrate=128 cbr=true ! xingmux",
    "flac": "flacenc",
    "ogg": "vorbisenc ! oggmux",
    "m4a": "avenc_aac ! mp4mux",
    "wav": "wavenc",
}

# Tags as each format keeps them: ID3v2 for MP3, Vorbis comments, the atoms of M4A.
TAGS = ("taginject tags=title=Fuzz,artist=Some,album=Album,album-artist=Band,"
        "track-number=(uint)3,album-disc-number=(uint)2,genre=Rock")
TAGGED = {
    "tagged.mp3": f"{TAGS} ! {ENCODERS['mp3']} ! id3v2mux",
    "tagged.flac": f"{TAGS} ! flacenc",
    "tagged.ogg": f"{TAGS} ! {ENCODERS['ogg']}",
    "tagged.m4a": f"{TAGS} ! {ENCODERS['m4a']}",
}


def gst(description, path):
    command = ["gst-launch-1.0", "-q"] + description.split() + ["!", "filesink", "location=" + path]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    with open(path, "rb") as f:
        return f.read()


def tone(encoder, path):
    buffers = SECONDS * 10
    return gst(f"audiotestsrc wave=sine freq=440 samplesperbuffer={RATE // 10} num-buffers={buffers}"
               f" ! audio/x-raw,format=S16LE,rate={RATE},channels=2 ! audioconvert ! {encoder}",
               path)


def ogg_crc(page):
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def fixed_ogg(data):
    """Every page with serial 1, its checksum made again."""
    out = bytearray(data)
    at = 0
    while at + 27 <= len(out) and out[at:at + 4] == b"OggS":
        segments = out[at + 26]
        size = 27 + segments + sum(out[at + 27:at + 27 + segments])
        struct.pack_into("<I", out, at + 14, 1)
        struct.pack_into("<I", out, at + 22, 0)
        struct.pack_into("<I", out, at + 22, ogg_crc(out[at:at + size]))
        at += size
    return bytes(out)


def fixed_mp4(data):
    """Creation and modification times of the movie, tracks and media at zero."""
    out = bytearray(data)
    for box in (b"mvhd", b"tkhd", b"mdhd"):
        at = out.find(box)
        while at >= 0:
            width = 8 if out[at + 4] == 1 else 4
            out[at + 8:at + 8 + 2 * width] = bytes(2 * width)
            at = out.find(box, at + 4)
    return bytes(out)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def flip_bits(rng, data):
    out = bytearray(data)
    # Headers are where parsers trust what they read: half the flips land near the start.
    for _ in range(rng.choice([1, 2, 4, 8, 32, 128])):
        span = min(len(out), 4096) if rng.random() < 0.5 else len(out)
        out[rng.randrange(span)] ^= 1 << rng.randrange(8)
    return bytes(out)


def truncate(rng, data):
    cut = rng.randrange(min(len(data), 8192)) if rng.random() < 0.3 else rng.randrange(len(data))
    return data[:cut]


def swap_chunks(rng, data):
    out = bytearray(data)
    size = rng.choice([4, 16, 64, 256, 1024, 4096])
    size = min(size, len(out) // 2)
    if size == 0:
        return data
    a = rng.randrange(len(out) - 2 * size + 1)
    b = rng.randrange(a + size, len(out) - size + 1)
    out[a:a + size], out[b:b + size] = out[b:b + size], out[a:a + size]
    return bytes(out)


MUTATIONS = {"flip": flip_bits, "cut": truncate, "swap": swap_chunks}


def mutate(rng, data, kind):
    if kind != "mixed":
        return MUTATIONS[kind](rng, data)
    # Truncation last, so the other changes are not cut off before they are made.
    kinds = rng.sample(["flip", "swap", "flip", "swap"], rng.randint(2, 3))
    if rng.random() < 0.5:
        kinds.append("cut")
    for step in kinds:
        data = MUTATIONS[step](rng, data)
    return data


def hostile(folder, rng, fixtures):
    def at(name):
        return os.path.join(folder, name)

    write(at("hostile-empty.mp3"), b"")
    write(at("hostile-random.mp3"), bytes(rng.getrandbits(8) for _ in range(64 * 1024)))
    write(at("hostile-text.wav"), b"RIFF? no, a shopping list\n")
    for kind in ("mp3", "m4a", "flac"):
        write(at(f"hostile-half.{kind}"), fixtures[kind][:len(fixtures[kind]) // 2])
    wav = bytearray(fixtures["wav"])
    struct.pack_into("<I", wav, 4, 0xFFFFFF00)
    struct.pack_into("<I", wav, wav.find(b"data") + 4, 0xFFFFFF00)
    write(at("hostile-huge-length.wav"), bytes(wav))
    video = gst("videotestsrc num-buffers=10 ! video/x-raw,width=64,height=48,framerate=10/1"
                " ! avenc_mpeg4 ! mp4mux", at("hostile-video-only.mp4"))
    write(at("hostile-video-only.mp4"), fixed_mp4(video))
    os.mkdir(at("hostile-folder.mp3"))
    os.mkfifo(at("hostile-pipe.wav"))
    write(at("hostile-two\nlines.mp3"), fixtures["mp3"])
    with open(at("hostile-zeros.wav"), "wb") as f:
        f.truncate(2 * 1024 * 1024 * 1024)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--seed", type=int, default=20)
    parser.add_argument("--per-format", type=int, default=400)
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    rng = random.Random(args.seed)

    fixtures = {}
    for kind, encoder in {**ENCODERS, **TAGGED}.items():
        path = os.path.join(args.folder, "fixture." + kind)
        data = tone(encoder, path)
        data = {"ogg": fixed_ogg, "m4a": fixed_mp4}.get(kind.split(".")[-1], lambda d: d)(data)
        write(path, data)
        fixtures[kind] = data
        print(f"fixture.{kind}: {len(data)} bytes, sha256 {hashlib.sha256(data).hexdigest()[:16]}")

    hostile(args.folder, rng, fixtures)
    kinds = ["flip", "cut", "swap", "mixed"]
    count = 0
    for kind, data in fixtures.items():
        for n in range(args.per_format // 4 if kind in TAGGED else args.per_format):
            count += 1
            how = kinds[n % len(kinds)]
            write(os.path.join(args.folder, f"mut-{kind}-{n:03d}-{how}.{kind}"), mutate(rng, data, how))
    print(f"{count} mutations and the hostile files in {args.folder}")


if __name__ == "__main__":
    sys.exit(main())
