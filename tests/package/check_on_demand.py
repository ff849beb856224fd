#!/usr/bin/env python3
"""The executable links none of the libraries it opens on demand (packaging/dlopened.txt).

A library that is both linked and opened later is loaded, with everything it needs, at
every launch: the memory the on-demand opening was for is spent again.

    check_on_demand.py <executable> <dlopened.txt>
"""
import re
import subprocess
import sys


def on_demand(listing):
    with open(listing, encoding="utf-8") as f:
        return {s.split("=", 1)[0] for line in f if not line.startswith("#") for s in line.split()}


def needed(executable):
    out = subprocess.run(["readelf", "-d", executable], capture_output=True, text=True, check=True).stdout
    return set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out))


def main():
    executable, listing = sys.argv[1], sys.argv[2]
    linked = needed(executable)
    if not linked:
        sys.exit(f"{executable}: no NEEDED entries read")
    both = sorted(on_demand(listing) & linked)
    for soname in both:
        print(f"{executable} links {soname}, which it opens on demand")
    sys.exit(1 if both else 0)


if __name__ == "__main__":
    main()
