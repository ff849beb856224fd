#!/usr/bin/env python3
"""The host's layers, and which may include which. A layer uses only the layers
listed for it (and those, transitively, are listed too); nothing includes the
front ends (app, headless). Prints every include that breaks the table and fails.

    check_layers.py <src folder>
"""
import os
import re
import sys

# Bottom first. Each layer: the layers it may include.
ALLOWED = {
    "logging": set(),
    "core": {"logging"},
    "config": {"core"},
    "net": {"core", "logging"},
    "audio": {"core", "logging"},
    "webdav": {"core", "logging", "net"},
    "download": {"core", "logging", "net"},
    "player": {"core", "logging", "audio", "download", "net"},
    "shell": {"core", "logging", "config"},
    "tags": {"core", "logging"},
    "command": {"core", "logging", "player", "webdav", "shell", "tags"},
    "plugins": {"core", "logging", "config", "net", "shell"},
    "mpris": {"core", "logging", "shell"},
    "headless": {"core", "logging", "player", "command", "shell"},
    "app": None,  # the top: may use every layer
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/', re.M)


def edges(src):
    """(layer, included layer, file) for every include of another top-level folder."""
    for layer in sorted(os.listdir(src)):
        folder = os.path.join(src, layer)
        if not os.path.isdir(folder):
            continue
        for root, _, names in os.walk(folder):
            for name in names:
                if not name.endswith((".cpp", ".hpp", ".h", ".in")):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8") as f:
                    for used in INCLUDE.findall(f.read()):
                        if used != layer:
                            yield layer, used, os.path.relpath(path, src)


def main():
    src = sys.argv[1]
    broken, unknown = [], set()
    for layer, used, path in edges(src):
        if layer not in ALLOWED:
            unknown.add(layer)
            # A folder added later: it must at least not reach into the front ends.
            if used in ("app", "headless"):
                broken.append(f"{path}: {layer} -> {used}")
            continue
        allowed = ALLOWED[layer]
        if allowed is not None and used not in allowed:
            broken.append(f"{path}: {layer} -> {used} (allowed: {', '.join(sorted(allowed)) or 'nothing'})")
    for layer in sorted(unknown):
        print(f"note: {layer}/ is not in the layer table of {os.path.basename(__file__)}")
    for line in broken:
        print("layer rule broken:", line)
    print(f"{len(broken)} include(s) against the layer rules")
    return 1 if broken else 0


sys.exit(main())
