#!/usr/bin/env python3
"""Start-up time and memory of Orvalin against Strawberry on an empty collection.

For each program and run: a fresh HOME, a private Xvfb and session bus; the
time from process start until its first window and its main window are mapped (Orvalin: the
1000x700 "Orvalin" window, shown once the page has loaded and called
loading_complete; Strawberry: its "Strawberry Music Player" window), then the
total PSS of the process tree 10 s after start (and of each of its processes, with the private dirty part of each: what it alone holds). The runs
are interleaved, ours then theirs. Orvalin runs with ORVALIN_LOG_LEVEL=debug, and the
start-up moments it logs (host, windows, pages, the page's own steps) are printed as
seconds after launch. Prints medians and ratios, and warns when other processes map either
program's engine libraries (their share of the pages would lower the PSS); such runs are
left out of the PSS medians.

With the profile "existing", each program first starts once in the fresh HOME, shows its
main window, runs a few seconds more and is ended; the measured start is the second one,
on the settings, library and caches the first left (a user's every start but the first).

The session is "bare" by default: nothing runs on the new X server and bus but the program.
With "desktop", the session's accessibility bus and registry are started and answering
before the program, as a desktop login has them; on a bare session the first program that
asks for them pays for starting them (their processes then share the cores with its start).

    bench/shell/run.sh [path/to/orvalin] [runs] [fresh|existing] [bare|desktop]

With a fifth argument, a second Orvalin build (say main's) runs too, interleaved with the
first and measured the same way, and the first is compared with it as well.

    bench/shell/run.sh [path/to/orvalin] [runs] [fresh|existing] [bare|desktop] [path/to/peer/orvalin]
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from desktop import PrivateDesktop, descendants, stop_tree  # noqa: E402
from figures import report  # noqa: E402

SETTLE_SECONDS = 10.0
SHOW_TIMEOUT = 60.0
# How long the first start of an "existing" profile runs on after its main window is shown.
PREPARE_SECONDS = 3.0
PROFILES = ("fresh", "existing")
SESSIONS = ("bare", "desktop")


def start_accessibility(env):
    """Starts the session's accessibility bus and its registry, as a desktop login does, and
    waits until the registry answers. False when the session has none."""
    def call(*args):
        return subprocess.run(["gdbus", "call", *args], env=env, capture_output=True, text=True, timeout=20)

    r = call("--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
             "--method", "org.a11y.Bus.GetAddress")
    m = re.search(r"'([^']+)'", r.stdout)
    if r.returncode != 0 or not m:
        return False
    r = call("--address", m.group(1), "--dest", "org.a11y.atspi.Registry", "--object-path",
             "/org/a11y/atspi/registry", "--method", "org.freedesktop.DBus.Peer.Ping")
    return r.returncode == 0



def pss_by_process(pids):
    """PSS and private dirty memory in KiB of each process of the tree, by its name
    (WebKitWebProces, orvalin, ...): {name: (pss, private_dirty)}. The private dirty part is
    what the process alone holds and no other process could share (its heap, the relocated
    data of its libraries); the rest of its PSS is its share of library and font pages."""
    out = {}
    for p in pids:
        try:
            with open(f"/proc/{p}/comm") as f:
                name = f.read().strip()
            pss = dirty = 0
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss = int(line.split()[1])
                    elif line.startswith("Private_Dirty:"):
                        dirty = int(line.split()[1])
            was = out.get(name, (0, 0))
            out[name] = (was[0] + pss, was[1] + dirty)
        except OSError:
            pass
    return out


# The engines of both programs. Either side's libraries are shared with the other's kind of
# process too (ICU, fonts, GLib), so a WebKit or Qt program running beside either run lowers
# its PSS.
ENGINES = ("libwebkit2gtk", "libQt")


def others_mapping(libraries, tree):
    """How many processes outside `tree` map a file whose name holds one of `libraries`. PSS
    splits a shared page among every process that maps it, so each such process (another copy
    of the program, a test run beside the benchmark) lowers the tree's PSS below what it is alone."""
    count = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in tree:
            continue
        try:
            with open(f"/proc/{entry}/maps") as f:
                if any(lib in line for line in f for lib in libraries):
                    count += 1
        except OSError:
            pass
    return count


MOMENT = re.compile(r"start-up (.+) at (\d+)$")


def startup_moments(home, launch):
    """The start-up moments Orvalin logged at Debug, in seconds after `launch`, in order. An
    earlier start in the same HOME (its log is the same file) is left out."""
    out = {}
    for root, _dirs, files in os.walk(home):
        for name in files:
            if not name.endswith(".log"):
                continue
            with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = MOMENT.search(line.rstrip())
                    if not m or m.group(1) in out or int(m.group(2)) / 1000 < launch - 1:
                        continue
                    out[m.group(1)] = int(m.group(2)) / 1000 - launch
    return dict(sorted(out.items(), key=lambda kv: kv[1]))


def log_tail(home, lines=12):
    """The last lines of each log file a program wrote under `home`."""
    out = []
    for root, _dirs, files in os.walk(home):
        for name in sorted(files):
            if name.endswith(".log"):
                with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                    out += [f"{name}: {line.rstrip()}" for line in f.readlines()[-lines:]]
    return out


def mapped_window(env, title, size_check):
    tree = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True, text=True).stdout
    for m in re.finditer(r"^\s+(0x[0-9a-f]+) \"([^\"]*)\".*?(\d+)x(\d+)[+-]", tree, re.M):
        wid, name, w, h = m.group(1), m.group(2), int(m.group(3)), int(m.group(4))
        if name != title or not size_check(w, h):
            continue
        info = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True).stdout
        if "IsViewable" in info:
            return True
    return False



def wait_for_window(d, proc, title, size_check, t0):
    """Polls until the window is mapped; the seconds after t0 when it was, or None."""
    while time.monotonic() - t0 < SHOW_TIMEOUT and proc.poll() is None:
        if mapped_window(d.env, title, size_check):
            return time.monotonic() - t0
        time.sleep(0.02)
    return None


def prepare_profile(d, cmd, title, size_check):
    """The first start in the HOME, run until its main window has been up PREPARE_SECONDS."""
    proc = subprocess.Popen(cmd, env=d.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if wait_for_window(d, proc, title, size_check, time.monotonic()) is None:
        print(f"  {cmd[0]}: the start that makes the profile showed no main window", flush=True)
    else:
        time.sleep(PREPARE_SECONDS)
    stop_tree(proc, timeout=15)


def measure(cmd, title, size_check, profile="fresh", session="bare"):
    with PrivateDesktop("orvalin-bench-shell-", ORVALIN_SECRET_BACKEND="file", ORVALIN_LOG_LEVEL="debug") as d:
        if session == "desktop" and not start_accessibility(d.env):
            print("  the session's accessibility bus did not start: this run is a bare session", flush=True)
        if profile == "existing":
            prepare_profile(d, cmd, title, size_check)
        t0 = time.monotonic()
        launch = time.time()
        errors = open(os.path.join(d.work, "stderr.txt"), "w+b")
        proc = subprocess.Popen(cmd, env=d.env, stdout=subprocess.DEVNULL, stderr=errors)
        shown = first = None
        while time.monotonic() - t0 < SHOW_TIMEOUT and proc.poll() is None:
            if first is None and mapped_window(d.env, title, lambda w, h: True):
                first = time.monotonic() - t0
            if mapped_window(d.env, title, size_check):
                shown = time.monotonic() - t0
                # Mapped between the two looks: the first window is this one, seen now.
                if first is None:
                    first = shown
                break
            time.sleep(0.02)
        # A program that ended before its window is a failed run, not one without memory.
        if shown is None and proc.poll() is not None:
            print(f"  {cmd[0]} ended with code {proc.returncode} after {time.monotonic() - t0:.1f} s "
                  "without its main window", flush=True)
            # The HOME goes with the run: what it wrote is the only trace of why.
            errors.seek(0)
            stderr = [f"stderr: {line}" for line in errors.read().decode(errors="replace").splitlines()[-12:]]
            for line in stderr + log_tail(d.home):
                print(f"    {line}", flush=True)
        errors.close()
        remaining = SETTLE_SECONDS - (time.monotonic() - t0)
        if remaining > 0:
            time.sleep(remaining)
        tree = descendants(proc.pid)
        pss = pss_by_process(tree)
        sharing = others_mapping(ENGINES, set(tree))
        stop_tree(proc, timeout=15)
        return first, shown, pss, sharing, startup_moments(d.home, launch)


def main():
    orvalin = sys.argv[1] if len(sys.argv) > 1 else "build/orvalin"
    # A program just built has pages the disk has not had yet; they count as private dirty
    # memory of the process until written back.
    os.sync()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    profile = sys.argv[3] if len(sys.argv) > 3 else "fresh"
    session = sys.argv[4] if len(sys.argv) > 4 else "bare"
    peer = sys.argv[5] if len(sys.argv) > 5 and sys.argv[5] else None
    if profile not in PROFILES:
        sys.exit(f"profile must be one of {', '.join(PROFILES)}, not {profile!r}")
    if session not in SESSIONS:
        sys.exit(f"session must be one of {', '.join(SESSIONS)}, not {session!r}")
    print(f"profile: {profile}, session: {session}", flush=True)
    subjects = [
        ("Orvalin", [orvalin], "Orvalin", lambda w, h: w >= 1000 and h >= 700),
        ("Strawberry", ["strawberry"], "Strawberry Music Player", lambda w, h: w > 500),
    ]
    if peer:
        subjects.insert(1, ("Peer", [peer], "Orvalin", lambda w, h: w >= 1000 and h >= 700))
    for name, cmd, *_ in list(subjects):
        if shutil.which(cmd[0]) is None and not os.access(cmd[0], os.X_OK):
            print(f"{name}: {cmd[0]} not found, skipped")
            subjects = [x for x in subjects if x[0] != name]
    # Runs interleaved (ours, theirs, ours, ...), so a change in the machine's load falls
    # on both sides alike.
    samples = {name: ([], [], [], {}) for name, *_ in subjects}
    for i in range(runs):
        for name, cmd, title, check in subjects:
            firsts, shown, pss, moments = samples[name]
            f, s, by_process, sharing, m = measure(cmd, title, check, profile, session)
            p = sum(v[0] for v in by_process.values())
            parts = ", ".join(f"{k} {v[0] / 1024:.0f} (private dirty {v[1] / 1024:.0f})"
                              for k, v in sorted(by_process.items(), key=lambda kv: -kv[1][0]))
            print(f"{name} run {i + 1}: first window after {'-' if f is None else f'{f * 1000:.0f} ms'}, "
                  f"main window after {'-' if s is None else f'{s * 1000:.0f} ms'}, "
                  f"PSS at 10 s {p / 1024:.1f} MiB ({parts}); load {os.getloadavg()[0]:.1f}", flush=True)
            if sharing:
                print(f"  warning: {sharing} other processes mapped {' or '.join(ENGINES)} too: this PSS is "
                      "lower than alone, left out of the median", flush=True)
            if f is not None:
                firsts.append(f)
            if s is not None:
                shown.append(s)
            # A run that ended early has no memory to count; one beside other programs of the
            # same kind counts too little.
            if p > 0 and not sharing:
                pss.append(p)
            for k, v in m.items():
                moments.setdefault(k, []).append(v)
    results = {}
    for name, (firsts, shown, pss, moments) in samples.items():
        if moments:
            print(f"{name} start-up moments, median of the runs (s after launch):")
            for k, v in sorted(moments.items(), key=lambda kv: statistics.median(kv[1])):
                print(f"  {statistics.median(v):7.3f}  {k}")
        results[name] = (statistics.median(shown) if shown else None, statistics.median(pss) if pss else None,
                         statistics.median(firsts) if firsts else None)
    print()
    def ms(v):
        return "-" if v is None else f"{v * 1000:.0f} ms"

    print(f"{'program':<12} {'first window':>14} {'main window':>14} {'PSS of process tree':>22}")
    for name, (s, p, f) in results.items():
        mib = "-" if p is None else f"{p / 1024:.1f}"
        print(f"{name:<12} {ms(f):>14} {ms(s):>14} {mib:>18} MiB")
    if len(results) == 2 and all(v[0] and v[2] for v in results.values()):
        (os_, op, of), (ss, sp, sf) = results["Orvalin"], results["Strawberry"]
        memory = "-" if op is None or sp is None else f"{op / sp:.2f}x"
        print(f"{'ratio':<12} {of / sf:>13.2f}x {os_ / ss:>13.2f}x {memory:>22}   (Orvalin / Strawberry)")
    if "Peer" in results and results["Orvalin"][1] and results["Peer"][1]:
        print(f"{'Orvalin - Peer':<14} {(results['Orvalin'][1] - results['Peer'][1]) / 1024:+.1f} MiB PSS of the process tree")
    o, s = results.get("Orvalin"), results.get("Strawberry")
    if o:
        sb = s or (None, None, None)
        # The usual figures are those of a fresh profile; the others say which they are.
        tag = ("" if profile == "fresh" else f" ({profile} profile)") + \
            ("" if session == "bare" else f" ({session} session)")
        report("start -> first window (splash)" + tag, o[2], sb[2], "s", "<= 0.5x Strawberry",
               None if not (o[2] and sb[2]) else o[2] <= 0.5 * sb[2])
        report("start -> main window" + tag, o[0], sb[0], "s", "<= Strawberry + 1.0 s",
               None if not (o[0] and sb[0]) else o[0] <= sb[0] + 1.0)
        report("PSS of the process tree at 10 s" + tag, None if o[1] is None else o[1] / 1024,
               None if sb[1] is None else sb[1] / 1024, "MiB", "<= 1.3x Strawberry",
               None if o[1] is None or sb[1] is None else o[1] <= 1.3 * sb[1])
    print("Orvalin's first window is the splash; its main window appears when the page has loaded and")
    print("called loading_complete (1 s after mounting). Strawberry's first window is its main window.")


if __name__ == "__main__":
    main()
