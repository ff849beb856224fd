#!/usr/bin/env python3
"""Checks a built orvalin .deb: its contents (binary, desktop entry with the
orvalin URL scheme, hicolor icons, AppStream file), and that the declared
runtime dependencies bring in every library the program loads: each library
that ldd resolves for the binary, and for the libraries it opens itself, must
belong to a package that the Depends field pulls in (directly or through the
dependencies of those packages, as apt would).

    check_deb.py orvalin_X_amd64.deb

Exits 0 when everything holds, 1 with one line per fault otherwise."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
DESKTOP = "usr/share/applications/app.orvalin.desktop"
METAINFO = "usr/share/metainfo/app.orvalin.Orvalin.metainfo.xml"
CPU_EGL = "usr/lib/orvalin/orvalin-cpu-egl.so"


def run(*cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


# -- the dpkg database ----------------------------------------------------------
def installed_packages(status_file="/var/lib/dpkg/status"):
    """name -> {"deps": [[alternative, ...], ...], "provides": [...]} of installed packages."""
    pkgs = {}
    with open(status_file, encoding="utf-8") as f:
        for block in f.read().split("\n\n"):
            fields, key = {}, None
            for line in block.splitlines():
                if line.startswith((" ", "\t")) and key:
                    fields[key] += " " + line.strip()
                elif ":" in line:
                    key, _, value = line.partition(":")
                    fields[key] = value.strip()
            if "install ok installed" not in fields.get("Status", ""):
                continue
            deps = parse_relations(fields.get("Depends", "") + ", " + fields.get("Pre-Depends", ""))
            provides = [p[0] for p in parse_relations(fields.get("Provides", ""))]
            pkgs[fields["Package"]] = {"deps": deps, "provides": provides}
    return pkgs


def parse_relations(text):
    """'a (>= 1), b | c:any' -> [["a"], ["b", "c"]] (versions and architectures dropped)."""
    out = []
    for group in text.split(","):
        names = [re.sub(r"\s*\(.*?\)|\s*\[.*?\]|:\w+", "", alt).strip() for alt in group.split("|")]
        names = [n for n in names if n]
        if names:
            out.append(names)
    return out


def closure(relations, pkgs):
    """Every installed package that `relations` pulls in, recursively."""
    providers = {}
    for name, info in pkgs.items():
        for virtual in info["provides"]:
            providers.setdefault(virtual, []).append(name)
    seen, todo = set(), [alt for group in relations for alt in group]
    while todo:
        name = todo.pop()
        for real in ([name] if name in pkgs else providers.get(name, [])):
            if real in seen:
                continue
            seen.add(real)
            todo.extend(alt for group in pkgs[real]["deps"] for alt in group)
    return seen


def file_owners(info_dir="/var/lib/dpkg/info"):
    """path -> installed package, from dpkg's file lists (one read instead of a query per file)."""
    owners = {}
    for name in os.listdir(info_dir):
        if name.endswith(".list"):
            pkg = name[: -len(".list")].split(":")[0]
            with open(os.path.join(info_dir, name), encoding="utf-8", errors="replace") as f:
                for line in f:
                    owners[line.rstrip("\n")] = pkg
    return owners


def owner(path, owners):
    """The installed package that holds the library at `path` (merged /usr or not)."""
    candidates = {path, os.path.realpath(path)}
    for p in list(candidates):
        if p.startswith("/usr/lib/"):
            candidates.add(p[len("/usr"):])
        elif p.startswith("/lib/"):
            candidates.add("/usr" + p)
    for p in sorted(candidates):
        if p in owners:
            return owners[p]
    return None


def ldd(path):
    """(resolved library paths, missing sonames)."""
    out = run("ldd", path).stdout
    found = re.findall(r"=>\s+(/\S+)", out)
    missing = re.findall(r"^\s*(\S+)\s+=>\s+not found", out, re.M)
    return found, missing


def dlopened_groups():
    groups = []
    with open(os.path.join(ROOT, "packaging/dlopened.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                groups.append([tuple(entry.split("=")) for entry in line.split()])
    return groups


def library_path(soname):
    for line in run("ldconfig", "-p").stdout.splitlines():
        parts = line.strip().split(" => ")
        if parts[0].split(" ")[0] == soname and len(parts) == 2:
            return parts[1]
    return None


def dependency_faults(binary, depends, pkgs, owners):
    """Libraries the program loads that the declared dependencies do not bring in."""
    faults = []
    pulled = closure(parse_relations(depends), pkgs)
    libs, missing = ldd(binary)
    faults += [f"ldd: {soname} not found" for soname in missing]
    for group in dlopened_groups():
        paths = [(s, library_path(s)) for s, _ in group]
        paths = [(s, p) for s, p in paths if p]
        if not paths:
            faults.append(f"none of {[s for s, _ in group]} is installed here to check")
        for soname, path in paths:
            libs.append(path)
            libs += ldd(path)[0]
    for lib in sorted(set(libs)):
        pkg = owner(lib, owners)
        if pkg is None:
            faults.append(f"{lib}: no package owns it")
        elif pkg not in pulled:
            faults.append(f"{lib} ({pkg}) is not brought in by Depends")
    return faults


def dlopen_list_faults():
    """Every library name the sources open must be in packaging/dlopened.txt."""
    listed = {s for group in dlopened_groups() for s, _ in group}
    faults = []
    for folder, _, files in os.walk(os.path.join(ROOT, "src")):
        for name in files:
            if name.endswith((".cpp", ".hpp")):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    for soname in re.findall(r'"(lib[\w.+-]+\.so(?:\.\d+)*)"', f.read()):
                        if soname not in listed:
                            faults.append(f"{name} opens {soname}, which packaging/dlopened.txt lacks")
    return faults


# -- the contents --------------------------------------------------------------
def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def content_faults(tree):
    faults = []
    binary = os.path.join(tree, "usr/bin/orvalin")
    if not os.access(binary, os.X_OK):
        faults.append("usr/bin/orvalin missing or not executable")
    # Without a GPU the web processes take their EGL display from it (src/shell/cpu_egl).
    if not os.path.isfile(os.path.join(tree, CPU_EGL)):
        faults.append(f"{CPU_EGL} missing")
    desktop = os.path.join(tree, DESKTOP)
    if not os.path.isfile(desktop):
        faults.append(f"{DESKTOP} missing")
    else:
        with open(desktop, encoding="utf-8") as f:
            entry = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        if "x-scheme-handler/orvalin" not in entry.get("MimeType", "").split(";"):
            faults.append("the desktop entry does not claim x-scheme-handler/orvalin")
        if entry.get("Exec", "").split()[:2] != ["orvalin", "%u"]:
            faults.append(f"the desktop entry runs {entry.get('Exec')!r}, not the URL through orvalin %u")
        if entry.get("Icon") != "orvalin":
            faults.append("the desktop entry's icon is not the themed 'orvalin'")
        if shutil.which("desktop-file-validate"):
            r = run("desktop-file-validate", desktop)
            if r.returncode != 0 or r.stdout.strip():
                faults.append("desktop-file-validate: " + (r.stdout + r.stderr).strip())
    for size in ICON_SIZES:
        icon = os.path.join(tree, f"usr/share/icons/hicolor/{size}x{size}/apps/orvalin.png")
        if not os.path.isfile(icon):
            faults.append(f"icon {size}x{size} missing")
        elif png_size(icon) != (size, size):
            faults.append(f"icon {size}x{size} is {png_size(icon)}")
    metainfo = os.path.join(tree, METAINFO)
    if not os.path.isfile(metainfo):
        faults.append(f"{METAINFO} missing")
    elif shutil.which("appstreamcli"):
        r = run("appstreamcli", "validate", "--no-net", metainfo)
        if r.returncode != 0:
            faults.append("appstreamcli: " + (r.stdout + r.stderr).strip())
    return faults


def scheme_handler_faults(tree):
    """After installation, xdg-mime names the desktop entry as the orvalin:// handler."""
    if not (shutil.which("xdg-mime") and shutil.which("update-desktop-database")):
        return []
    with tempfile.TemporaryDirectory() as data:
        apps = os.path.join(data, "applications")
        os.makedirs(apps)
        shutil.copy(os.path.join(tree, DESKTOP), apps)
        run("update-desktop-database", apps)
        env = dict(os.environ, XDG_DATA_HOME=data, XDG_DATA_DIRS=data, XDG_CONFIG_HOME=data,
                   XDG_CONFIG_DIRS=data, XDG_CURRENT_DESKTOP="X-Generic")
        got = run("xdg-mime", "query", "default", "x-scheme-handler/orvalin", env=env).stdout.strip()
        if got != "app.orvalin.desktop":
            return [f"xdg-mime names {got!r} for x-scheme-handler/orvalin"]
    return []


def main(deb):
    listing = run("dpkg-deb", "-c", deb)
    if listing.returncode != 0:
        print(f"not a package: {listing.stderr.strip()}")
        return 1
    print(listing.stdout, end="")
    depends = run("dpkg-deb", "-f", deb, "Depends").stdout.strip()
    print(f"Depends: {depends}")
    pkgs, owners = installed_packages(), file_owners()
    with tempfile.TemporaryDirectory() as tree:
        subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
        faults = content_faults(tree) + scheme_handler_faults(tree) + dlopen_list_faults()
        binary = os.path.join(tree, "usr/bin/orvalin")
        faults += dependency_faults(binary, depends, pkgs, owners)
        # The check itself must notice a dependency left out: drop the web view's.
        narrowed = ", ".join(g for g in depends.split(", ") if not g.startswith("libwebkit2gtk"))
        if not any("libwebkit2gtk" in f for f in dependency_faults(binary, narrowed, pkgs, owners)):
            faults.append("the dependency check did not notice libwebkit2gtk left out")
    for fault in faults:
        print(f"FAULT: {fault}")
    print(f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
