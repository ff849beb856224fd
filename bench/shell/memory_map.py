#!/usr/bin/env python3
"""Where a program's memory is at 10 s after start, by process and kind of mapping.

Starts the program as bench/shell does (fresh HOME, private Xvfb and session bus) and, 10 s
after launch, reads /proc/PID/smaps of each process of its tree. Each mapping is put in one
kind: the heap, other anonymous memory (engine heaps, thread stacks, pixel buffers), shared
memory (X shared images, the web engine's buffers), fonts, the program's own executable, and
libraries, whose pages are split into code and data read as they are on disk (shared with
every process that maps them) and relocated data (written at load: private to each process).
Prints each kind's PSS and private dirty memory, the largest single mappings and the libraries
whose relocated data costs most, so a change is looked for where the memory is.

    python3 bench/shell/memory_map.py [path/to/orvalin|strawberry] [seconds]

Figures are only meaningful when no other WebKit or Qt program runs (they share the pages
whose PSS is split among the processes that map them).
"""

import collections
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from desktop import PrivateDesktop, descendants, stop_tree  # noqa: E402

FONT_EXTENSIONS = (".ttf", ".otf", ".ttc", ".pfb", ".woff", ".woff2")


def kind_of(path, perms, executable):
    """The kind of one mapping, from its path (or its pseudo-name) and permissions."""
    if path == "[heap]":
        return "heap"
    if path.startswith("[stack"):
        return "main stack"
    if path.startswith("["):
        return "kernel (vdso, vvar)"
    if not path:
        return "anonymous" if perms[3] == "p" else "shared memory"
    if path.startswith(("/memfd:", "/SYSV", "/dev/shm", "/dev/zero")):
        return "shared memory"
    if path.lower().endswith(FONT_EXTENSIONS):
        return "fonts"
    if path == executable:
        return "executable"
    if ".so" in os.path.basename(path):
        return "libraries"
    return "other files (caches, databases)"


def read_smaps(pid):
    """[(path, perms, {Rss, Pss, Private_Dirty, ...})] for each mapping of `pid`."""
    out = []
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            parts = line.split()
            if not parts[0].endswith(":"):
                out.append((parts[5] if len(parts) > 5 else "", parts[1], collections.Counter()))
            elif parts[0][:-1] in ("Rss", "Pss", "Private_Dirty", "Private_Clean"):
                out[-1][2][parts[0][:-1]] += int(parts[1])
    return out


def report(pid):
    with open(f"/proc/{pid}/comm") as f:
        name = f.read().strip()
    executable = os.path.realpath(f"/proc/{pid}/exe")
    maps = read_smaps(pid)
    kinds = collections.defaultdict(collections.Counter)
    for path, perms, sizes in maps:
        k = kind_of(path, perms, executable)
        # Library pages written since load (relocated pointers, data) are the process's
        # own; the rest are as on disk, shared with every process that maps them.
        if k == "libraries":
            written = sizes["Private_Dirty"]
            kinds["libraries: relocated and written data"].update({"Pss": written, "Private_Dirty": written})
            kinds["libraries: code and data as on disk"].update({"Pss": sizes["Pss"] - written})
            continue
        kinds[k].update(sizes)
    total = sum(c["Pss"] for c in kinds.values())
    dirty = sum(c["Private_Dirty"] for c in kinds.values())
    print(f"{name} (pid {pid}): PSS {total / 1024:.1f} MiB, private dirty {dirty / 1024:.1f} MiB")
    for k, c in sorted(kinds.items(), key=lambda kv: -kv[1]["Pss"]):
        if c["Pss"] >= 100:
            print(f"  {c['Pss'] / 1024:7.1f} MiB PSS {c['Private_Dirty'] / 1024:7.1f} private dirty  {k}")
    by_path = collections.Counter()
    for path, perms, sizes in maps:
        by_path[path or f"(anonymous {perms})"] += sizes["Pss"]
    print("  largest mappings (PSS):")
    for path, pss in by_path.most_common(8):
        print(f"  {pss / 1024:7.1f} MiB  {path}")
    # Each process relocates its own copy of a library's pointer tables at load: a library
    # with large ones costs that much again in every process of the tree that links it.
    relocated = collections.Counter()
    for path, perms, sizes in maps:
        if kind_of(path, perms, executable) == "libraries":
            # One family (libflite, libflite_cmu_us_slt, ...) counts as one.
            relocated[re.split(r"[_.-]", os.path.basename(path))[0]] += sizes["Private_Dirty"]
    print("  largest relocated library data, by library family (private dirty):")
    for path, dirty in relocated.most_common(6):
        print(f"  {dirty / 1024:7.1f} MiB  {path}")
    return total


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "build/orvalin"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    # A program just built has pages the disk has not had yet; they would count as private
    # dirty memory of the process until written back.
    os.sync()
    with PrivateDesktop("orvalin-bench-memory-", ORVALIN_SECRET_BACKEND="file") as d:
        proc = subprocess.Popen([program], env=d.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(seconds)
        total = 0
        for pid in descendants(proc.pid):
            try:
                total += report(pid)
            except OSError:
                pass
        print(f"process tree: PSS {total / 1024:.1f} MiB at {seconds:.0f} s; load {os.getloadavg()[0]:.1f}")
        stop_tree(proc)


if __name__ == "__main__":
    main()
