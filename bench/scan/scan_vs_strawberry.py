#!/usr/bin/env python3
"""Library scan throughput: Orvalin's local scan with its whole enrichment queue, beside
Strawberry's collection scan of the same folder.

    bench/scan/run.sh [path/to/orvalin] [songs] [rounds] [path/to/peer build]

Orvalin: the real app under Xvfb, driven through WebKitWebDriver. The page's language
model, product-server and music-service lookups are replaced by stand-ins that answer at
once (window.__SCAN__, present only in the page's test build: build with
ORVALIN_TEST_HOOKS=1 bash scripts/build.sh), so the figure is the
scanner, the queue and the library database: every song goes the longest way (file-name
split, unknown to the product's server, found at the music service, reported, then its
artist, album and song stored). Timed inside the page from the start of the walk until the
run's closing task ran; then the songs in the database are counted. Memory: RSS, peak RSS
and PSS of the web process (WebKitWebProcess) at the end.

Strawberry: its own HOME with a collection database holding the folder as its one
collection directory (written after a first start created the database); timed from its
first line its collection scanner logs (it scans from early in its start-up, before its
window shows) until its database holds every file (its SQLite file polled read-only).
Memory: PSS of its process tree at the end.

CPU seconds spent during the scan are printed per process: the host, the web process's
main thread (the page) and its other threads by name (JIT compilers, the compositor and
the software GL threads that draw frames), and the network process, which holds the
library database. SCAN_PEER=0 leaves Strawberry out, for before/after runs of our own.

The machine's load average is printed with the figures: on a shared machine both sides
slow down alike, but the absolute songs per second do not. With several rounds, each round
scans with every program in turn (ours and the peer build when given, in turns, then
Strawberry) and the
ratios are taken within a round, then their median.
"""

import datetime
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "e2e"))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "lib"))

from make_library import make_library  # noqa: E402
from orvalin_e2e import AppSession, wait_until  # noqa: E402
from desktop import PrivateDesktop, descendants, stop_tree as stop  # noqa: E402
from figures import median, report  # noqa: E402
from procstat import cpu_seconds  # noqa: E402

GOAL_SONGS_PER_SECOND = 500
SCAN_TIMEOUT = 900.0
SETTLE_SECONDS = 15



def proc_status(pid):
    out = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in ("VmRSS", "VmHWM"):
                    out[key] = int(value.split()[0])
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    out["Pss"] = int(line.split()[1])
    except OSError:
        pass
    return out


def web_processes(app_pid, kind="WebKitWebProces"):
    return [p for p in descendants(app_pid) if _comm(p).startswith(kind)]


def _comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def thread_cpu(pid, names=None):
    """CPU seconds of each thread of a process, by thread id; `names` gets each one's name."""
    out = {}
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                out[int(tid)] = cpu_seconds(f"{pid}/task/{tid}")
                if names is not None:
                    names[int(tid)] = _comm(f"{pid}/task/{tid}")
            except (OSError, ValueError, IndexError):
                pass
    except OSError:
        pass
    return out


def cpu_snapshot(app_pid):
    """CPU seconds of the host, the web process (its main thread apart) and the network process."""
    web = web_processes(app_pid)
    network = web_processes(app_pid, "WebKitNetworkP")
    snap = {"host": sum(thread_cpu(app_pid).values())}
    if web:
        names = {}
        threads = thread_cpu(web[0], names)
        snap["web main thread"] = threads.get(web[0], 0.0)
        # The rest by thread name (garbage collector, JIT compilers, image decoders...).
        for tid, seconds in threads.items():
            if tid != web[0]:
                key = f"web {names.get(tid, '?')}"
                snap[key] = snap.get(key, 0.0) + seconds
    if network:
        snap["network process"] = sum(thread_cpu(network[0]).values())
    return snap


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


# -- Orvalin ---------------------------------------------------------------------------

def bench_orvalin(folder, count):
    with AppSession("bench-scan", session_timeout=120) as app:
        app.invoke("loading_complete")
        wait_until(lambda: app.execute("return !!window.__SCAN__;"), 30, what="the page's scan hooks")
        # Let the start-up work (views, search lists loading after 3 s) settle first.
        time.sleep(5)
        web = web_processes(app.app_pid)
        before = proc_status(web[0]) if web else {}
        cpu_before = cpu_snapshot(app.app_pid)
        app.execute("window.__SCAN__.useLookups('instant'); window.__SCAN__.scan(arguments[0]);", [folder])
        deadline = time.monotonic() + SCAN_TIMEOUT
        last_print = 0.0
        while True:
            run = app.execute("return window.__SCAN__.run();")
            if run["state"] in ("done", "failed"):
                break
            if time.monotonic() > deadline:
                raise TimeoutError(f"scan not finished after {SCAN_TIMEOUT:.0f} s")
            if time.monotonic() - last_print > 5:
                c = app.execute("return window.__SCAN__.counters();")
                print(f"  Orvalin: {c['completedCnt']} of {c['scanCnt']} handed over enriched", flush=True)
                last_print = time.monotonic()
            time.sleep(0.5)
        if run["state"] == "failed":
            raise RuntimeError(f"scan failed: {run['error']}")
        stored = app.execute_async("const done = arguments[0]; window.__SCAN__.countLocalSongs().then(done);",
                                   timeout=120)
        cpu_after = cpu_snapshot(app.app_pid)
        web = web_processes(app.app_pid)
        after = proc_status(web[0]) if web else {}
        # The library database (IndexedDB) lives in WebKit's network process.
        network = web_processes(app.app_pid, "WebKitNetworkP")
        network_after = proc_status(network[0]) if network else {}
        # And once the page has been idle a while: what the collector frees is not growth.
        time.sleep(SETTLE_SECONDS)
        settled = proc_status(web[0]) if web else {}
        seconds = (run["doneAt"] - run["startedAt"]) / 1000
        walk = (run["walkedAt"] - run["startedAt"]) / 1000
        return {"seconds": seconds, "walk": walk, "stored": stored, "before": before, "after": after,
                "settled": settled,
                "steps": run.get("steps") or {}, "network": network_after,
                "cpu": {k: v - cpu_before.get(k, 0.0) for k, v in cpu_after.items()}}


# -- Strawberry ------------------------------------------------------------------------


def window_shown(env, title):
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
    return f'"{title}"' in tree


def song_count(db):
    """Songs in Strawberry's collection, or None while its writer holds the database."""
    try:
        con = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=0.05)
        try:
            return con.execute("select count(*) from songs").fetchone()[0]
        finally:
            con.close()
    except sqlite3.Error:
        return None


def first_scan_line(log_path, launch):
    """Wall time of the first line the collection scanner logged, or None."""
    try:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if "CollectionWatcher" in line:
                    stamp = datetime.datetime.strptime(line[:12], "%H:%M:%S.%f").time()
                    day = datetime.datetime.fromtimestamp(launch).date()
                    at = datetime.datetime.combine(day, stamp).timestamp()
                    return at + 86400 if at < launch - 3600 else at
    except (OSError, ValueError):
        pass
    return None


def bench_strawberry(folder, count):
    if shutil.which("strawberry") is None:
        return {"skipped": "strawberry is not installed (scripts/install-deps.sh --bench)"}
    with PrivateDesktop("orvalin-bench-scan-sb-") as d:
        db = os.path.join(d.home, ".local/share/strawberry/strawberry/strawberry.db")
        # Quiet but for its collection scanner, whose lines tell when the scan began.
        cmd = ["strawberry", "--log-levels", "*:1,CollectionWatcher:3"]
        log_path = os.path.join(d.work, "strawberry.log")
        # First start: it creates its database (and caches of its own) on an empty collection.
        with open(log_path, "w") as log:
            proc = subprocess.Popen(cmd, env=d.env, stdout=log, stderr=subprocess.STDOUT)
            try:
                wait_until(lambda: window_shown(d.env, "Strawberry Music Player"), 120, 0.1, "Strawberry's window")
                wait_until(lambda: song_count(db) is not None, 30, 0.1, "Strawberry's collection database")
            finally:
                stop(proc)
        con = sqlite3.connect(db)
        con.execute("insert into directories (path, subdirs) values (?, 0)", (folder,))
        con.commit()
        con.close()
        # Second start: it scans the directory it finds in its collection.
        with open(log_path, "w") as log:
            launch = time.time()
            proc = subprocess.Popen(cmd, env=d.env, stdout=log, stderr=subprocess.STDOUT)
            try:
                last_print = time.monotonic()
                n = 0
                while True:
                    n = song_count(db) or n
                    if n >= count:
                        done = time.time()
                        break
                    if proc.poll() is not None:
                        return {"skipped": f"strawberry ended with status {proc.returncode} after {n} songs"}
                    if time.time() - launch > SCAN_TIMEOUT:
                        return {"skipped": f"strawberry held {n} of {count} songs after {SCAN_TIMEOUT:.0f} s"}
                    if time.monotonic() - last_print > 5:
                        print(f"  Strawberry: {n} songs in its collection", flush=True)
                        last_print = time.monotonic()
                    time.sleep(0.1)
                pss = sum(proc_status(p).get("Pss", 0) for p in descendants(proc.pid))
            finally:
                stop(proc)
        began = first_scan_line(log_path, launch)
        if began is None:
            return {"skipped": "no line of its collection scanner in its log: cannot tell when the scan began"}
        return {"total": done - launch, "began": began - launch, "seconds": max(done - began, 0.001), "pss": pss}


def print_orvalin(label, o, count):
    rate = count / o["seconds"]
    print(f"{label}: {o['stored']} songs stored in {o['seconds']:.2f} s (walk handed all over after "
          f"{o['walk']:.2f} s): {rate:.0f} songs/s", flush=True)
    b, a = o["before"], o["after"]
    if a:
        print(f"{label} web process: RSS {mib(a.get('VmRSS', 0))} (before the scan {mib(b.get('VmRSS', 0))}), "
              f"peak RSS {mib(a.get('VmHWM', 0))}, PSS {mib(a.get('Pss', 0))}")
    else:
        print(f"{label} web process: not found")
    if o["network"]:
        print(f"{label} network process (holds the IndexedDB files): RSS {mib(o['network'].get('VmRSS', 0))}, "
              f"PSS {mib(o['network'].get('Pss', 0))}")
    print(f"{label} CPU during the scan: " + ", ".join(f"{k} {v:.2f} s" for k, v in o["cpu"].items() if v >= 0.05)
          + f"; in all {sum(o['cpu'].values()):.2f} s")
    for name, step in sorted(o["steps"].items(), key=lambda kv: -kv[1]["ms"]):
        print(f"  time inside {name}: {step['ms'] / 1000:.2f} s over {step['calls']} calls")
    if o["stored"] != count:
        print(f"WARNING: {o['stored']} of {count} songs in {label}'s library")
    return rate


def growth(o, key):
    if not (o[key] and o["before"]):
        return None
    return (o[key].get("VmRSS", 0) - o["before"].get("VmRSS", 0)) / 1024


def main():
    orvalin = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "orvalin"))
    count = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else 10000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[3] else 1
    # Another build (say main's), scanned in every round beside ours: an A/B of one run.
    peer_build = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[4] else None
    with_strawberry = os.environ.get("SCAN_PEER", "1") != "0"
    print("load average at start: " + " ".join(f"{x:.2f}" for x in os.getloadavg()), flush=True)
    work = tempfile.mkdtemp(prefix="orvalin-bench-scan-")
    try:
        folder = os.path.join(work, "music")
        make_library(folder, count)
        print(f"{count} songs in {folder}, {count // 100} folders", flush=True)
        builds = [("Orvalin", orvalin)] + ([("peer build", peer_build)] if peer_build else [])
        rates = {label: [] for label, _ in builds}
        rates["Strawberry"] = []
        results = []
        for r in range(rounds):
            if rounds > 1:
                print(f"-- round {r + 1} of {rounds}, load {os.getloadavg()[0]:.2f}", flush=True)
            # The order swaps each round, so neither build always runs after the other's load.
            for label, binary in builds if r % 2 == 0 else builds[::-1]:
                os.environ["ORVALIN_BIN"] = binary
                print(f"{label}: scanning", flush=True)
                o = bench_orvalin(folder, count)
                rates[label].append(print_orvalin(label, o, count))
                if label == "Orvalin":
                    results.append(o)
            s = {"skipped": "SCAN_PEER=0"}
            if with_strawberry:
                print("Strawberry: scanning", flush=True)
                s = bench_strawberry(folder, count)
                if "skipped" in s:
                    print(f"Strawberry: not measured: {s['skipped']}")
                else:
                    rates["Strawberry"].append(count / s["seconds"])
                    print(f"Strawberry: {count / s['seconds']:.0f} songs/s; all songs stored {s['total']:.2f} s "
                          f"after launch; its scanner's first line came {s['began']:.2f} s after launch "
                          f"(timed from there), process tree PSS {mib(s['pss'])}", flush=True)
            line = ", ".join(f"{k} {v[-1]:.0f}" for k, v in rates.items() if len(v) == r + 1)
            print(f"round {r + 1} songs/s: {line}; load {os.getloadavg()[0]:.2f}", flush=True)

        print()
        print(f"{'program':<12} {'songs/s (median)':>17}   each round")
        for label, values in rates.items():
            if values:
                print(f"{label:<12} {median(values):>17.0f}   " + " ".join(f"{v:.0f}" for v in values))
        ours = median(rates["Orvalin"])
        for label in ("peer build", "Strawberry"):
            if rates.get(label):
                pairs = [a / b for a, b in zip(rates["Orvalin"], rates[label])]
                print(f"ratio Orvalin / {label} (per round, same round): "
                      + " ".join(f"{x:.2f}x" for x in pairs) + f"; median {median(pairs):.2f}x")
        print("load average at the end: " + " ".join(f"{x:.2f}" for x in os.getloadavg()))
        s_rate = median(rates["Strawberry"])
        report(f"scan {count} tagged songs (songs/s)", round(ours), None if s_rate is None else round(s_rate),
               "/s", "> Strawberry", None if s_rate is None else ours > s_rate)
        grown = max((g for g in (growth(o, "after") for o in results) if g is not None), default=None)
        if grown is not None:
            report("web process growth over the scan", grown, None, "MiB", "<= 100 MiB", grown <= 100)
        settled = max((g for g in (growth(o, "settled") for o in results) if g is not None), default=None)
        if settled is not None:
            report(f"web process growth {SETTLE_SECONDS} s after the scan", settled, None, "MiB", "<= 100 MiB",
                   settled <= 100)
        met = ours >= GOAL_SONGS_PER_SECOND and (s_rate is None or ours > s_rate)
        print(f"goal: at least {GOAL_SONGS_PER_SECOND} songs/s and faster than Strawberry: "
              f"{'met' if met else 'NOT met'}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
