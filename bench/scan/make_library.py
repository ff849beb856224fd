#!/usr/bin/env python3
"""Writes a folder of small, valid songs for the scan benchmark.

    make_library.py DIR [COUNT]

COUNT files (default 10000) named "歌手A - 歌曲T.mp3" under DIR/<artist>/<album>/, at most
100 per folder, all one short silent MP3 (made with ffmpeg) so that taggers and decoders
read them as real audio, each behind an ID3v2.3 tag of its own: title, artist, album,
track and a small JPEG cover shared by the album's songs. The audio is the same in every
file on purpose: neither scanner looks at it beyond the tags.
"""

import base64
import struct

import os
import subprocess
import sys
import tempfile


def make_template(path):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "0.5",
                    "-c:a", "libmp3lame", "-b:a", "8k", "-id3v2_version", "0", path], check=True)


# A 16 x 16 JPEG; each album's cover differs by a comment segment, so the covers are
# distinct pictures to the cover cache.
JPEG = base64.b64decode(
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAA0JCgsKCA0LCgsODg0PEyAVExISEyccHhcgLikxMC4pLSwzOko+MzZGNywtQFdBRkxOUlNSMj5a"
    "YVpQYEpRUk//2wBDAQ4ODhMREyYVFSZPNS01T09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT0//wAAR"
    "CAAQABADASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAX/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFAEBAAAAAAAAAAAAAAAAAAAABv/E"
    "ABQRAQAAAAAAAAAAAAAAAAAAAAD/2gAMAwEAAhEDEQA/ALgAOQv/2Q==")


def album_cover(album):
    note = f"album {album}".encode()
    return JPEG[:2] + b"\xff\xfe" + struct.pack(">H", len(note) + 2) + note + JPEG[2:]


def id3_tag(title, artist, album, track, cover):
    def frame(fid, body):
        return fid.encode() + struct.pack(">I", len(body)) + b"\0\0" + body

    def text(fid, value):
        return frame(fid, b"\x01" + value.encode("utf-16"))

    body = (text("TIT2", title) + text("TPE1", artist) + text("TALB", album) + text("TRCK", str(track))
            + frame("APIC", b"\x00image/jpeg\x00\x03\x00" + cover))
    n = len(body)
    size = bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])
    return b"ID3\x03\x00\x00" + size + body


def make_library(root, count, per_folder=100, template=None):
    """Returns the list of written paths, in walk order."""
    own = template is None
    if own:
        fd, template = tempfile.mkstemp(suffix=".mp3")
        os.close(fd)
        make_template(template)
    paths = []
    try:
        with open(template, "rb") as f:
            audio = f.read()
        cover = None
        for n in range(count):
            folder = os.path.join(root, f"artist{n // (per_folder * 10):03d}", f"album{n // per_folder:04d}")
            if n % per_folder == 0:
                os.makedirs(folder, exist_ok=True)
                cover = album_cover(n // per_folder)
            path = os.path.join(folder, f"歌手{n % 97} - 歌曲{n:05d}.mp3")
            tag = id3_tag(f"歌曲{n:05d}", f"歌手{n % 97}", f"专辑{n // per_folder:04d}", n % per_folder + 1, cover)
            with open(path, "wb") as f:
                f.write(tag + audio)
            paths.append(path)
    finally:
        if own:
            os.unlink(template)
    return paths


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    make_library(sys.argv[1], n)
    print(f"{n} songs in {sys.argv[1]}")
