#!/usr/bin/env python3
"""Writes a folder of small, valid songs for the scan benchmark.

    make_library.py DIR [COUNT]

COUNT files (default 10000) named "歌手A - 歌曲T.mp3" under DIR/<artist>/<album>/, at most
100 per folder, all copies of one short silent MP3 (made with ffmpeg) so that taggers
and decoders read them as real audio. The content is the same in every file on
purpose: neither scanner looks at it beyond the tags.
"""

import os
import shutil
import subprocess
import sys
import tempfile


def make_template(path):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "0.5",
                    "-c:a", "libmp3lame", "-b:a", "8k", path], check=True)


def make_library(root, count, per_folder=100, template=None):
    """Returns the list of written paths, in walk order."""
    own = template is None
    if own:
        fd, template = tempfile.mkstemp(suffix=".mp3")
        os.close(fd)
        make_template(template)
    paths = []
    try:
        for n in range(count):
            folder = os.path.join(root, f"artist{n // (per_folder * 10):03d}", f"album{n // per_folder:04d}")
            if n % per_folder == 0:
                os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, f"歌手{n % 97} - 歌曲{n:05d}.mp3")
            shutil.copyfile(template, path)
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
