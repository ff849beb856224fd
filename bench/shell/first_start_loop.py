#!/usr/bin/env python3
"""First starts in a loop, each in a fresh HOME on a private Xvfb and session bus (as the
start-up benchmark runs them), until one does not reach its main window.

A start that shows no main window within the time-out is a hang: the loop then keeps what
shows why, in the output folder, before it ends the program: the stacks of every thread of
each of its processes (gdb), the process tree with each process's state and wait channel,
the windows on the display, the program's log and stderr, and the session bus's own
children (say the accessibility bus launcher). A start that ends before its main window
keeps its log and stderr too. The loop stops at the first such start unless told to go on.

    bench/shell/first_start_loop.py [path/to/orvalin] [runs] [--timeout S] [--out DIR]
        [--keep-going] [--env NAME=VALUE ...] [--settle S] [--between PROGRAM]

--settle keeps each start running until S seconds after launch, as the benchmark does
(10 s); --between runs another program (say strawberry) for that long on a desktop of
its own between two starts, as the benchmark interleaves them.

Run it under load to find the rare ones (stress-ng --cpu N beside it), and under the
shared benchmark lock, since it loads the machine itself.
"""

import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from desktop import PrivateDesktop, descendants, stop_tree  # noqa: E402

MOMENT = re.compile(r"start-up (.+) at (\d+)$")


def main_window_mapped(env):
    tree = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True, text=True).stdout
    for m in re.finditer(r"^\s+(0x[0-9a-f]+) \"Orvalin\".*?(\d+)x(\d+)[+-]", tree, re.M):
        if int(m.group(2)) >= 1000 and int(m.group(3)) >= 700:
            info = subprocess.run(["xwininfo", "-id", m.group(1)], env=env, capture_output=True, text=True).stdout
            if "IsViewable" in info:
                return True
    return False


def logs(home):
    out = []
    for root, _dirs, files in os.walk(home):
        for name in sorted(files):
            if name.endswith(".log"):
                with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                    out.append((os.path.join(root, name), f.read()))
    return out


def last_moment(home, launch):
    last = None
    for _path, text in logs(home):
        for line in text.splitlines():
            m = MOMENT.search(line)
            if m:
                last = f"{m.group(1)} at {int(m.group(2)) / 1000 - launch:.2f} s"
    return last


def process_lines(pids):
    lines = []
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                stat = f.read()
            with open(f"/proc/{p}/wchan") as f:
                wchan = f.read()
            with open(f"/proc/{p}/cmdline", "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode(errors="replace")
            fields = stat.rsplit(")", 1)[1].split()
            lines.append(f"{p} ppid {fields[1]} state {fields[0]} wchan {wchan or '-'}: {cmd}")
        except OSError as e:
            lines.append(f"{p}: {e}")
    return lines


def capture(d, proc, errors_path, folder):
    os.makedirs(folder, exist_ok=True)

    def keep(name, text):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(text)

    tree = descendants(proc.pid)
    bus = descendants(d.dbus.pid)
    keep("processes.txt", "\n".join(["program:"] + process_lines(tree) + ["session bus:"] + process_lines(bus)) + "\n")
    keep("windows.txt", subprocess.run(["xwininfo", "-root", "-tree"], env=d.env, capture_output=True,
                                       text=True).stdout)
    for p in tree + bus[1:]:
        r = subprocess.run(["gdb", "-p", str(p), "-batch", "-nx", "-ex", "set pagination off",
                            "-ex", "thread apply all bt"], capture_output=True, text=True, timeout=120)
        keep(f"stacks-{p}.txt", r.stdout + r.stderr)
    with open(errors_path, encoding="utf-8", errors="replace") as f:
        keep("stderr.txt", f.read())
    for path, text in logs(d.home):
        keep("log-" + os.path.basename(path), text)


def keep_server_log(d, folder):
    with open(os.path.join(d.work, "xvfb.log"), encoding="utf-8", errors="replace") as f, \
            open(os.path.join(folder, "xvfb.log"), "w", encoding="utf-8") as out:
        out.write(f"DISPLAY={d.env['DISPLAY']}\n" + f.read())


def run_between(cmd, seconds):
    with PrivateDesktop("orvalin-between-") as d:
        proc = subprocess.Popen(cmd, env=d.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            pass
        stop_tree(proc, timeout=10)


def one_start(cmd, timeout, extra_env, folder, settle):
    """'shown', 'ended' or 'hung', the seconds it took and the last start-up moment logged."""
    with PrivateDesktop("orvalin-first-start-", ORVALIN_SECRET_BACKEND="file", ORVALIN_LOG_LEVEL="debug",
                        **extra_env) as d:
        errors_path = os.path.join(d.work, "stderr.txt")
        launch, t0 = time.time(), time.monotonic()
        with open(errors_path, "wb") as errors:
            proc = subprocess.Popen(cmd, env=d.env, stdout=subprocess.DEVNULL, stderr=errors)
        outcome = "hung"
        while time.monotonic() - t0 < timeout:
            if proc.poll() is not None:
                outcome = "ended"
                break
            if main_window_mapped(d.env):
                outcome = "shown"
                break
            time.sleep(0.1)
        took = time.monotonic() - t0
        moment = last_moment(d.home, launch)
        if outcome == "hung":
            capture(d, proc, errors_path, folder)
            keep_server_log(d, folder)
        elif outcome == "ended":
            os.makedirs(folder, exist_ok=True)
            with open(errors_path, encoding="utf-8", errors="replace") as f, \
                    open(os.path.join(folder, "stderr.txt"), "w", encoding="utf-8") as out:
                out.write(f"exit code {proc.returncode}\n" + f.read())
            keep_server_log(d, folder)
            for path, text in logs(d.home):
                with open(os.path.join(folder, "log-" + os.path.basename(path)), "w", encoding="utf-8") as out:
                    out.write(text)
        if outcome == "shown" and settle > time.monotonic() - t0:
            time.sleep(settle - (time.monotonic() - t0))
        stop_tree(proc, timeout=10)
        return outcome, took, moment, proc.returncode


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("orvalin", nargs="?", default="build/orvalin")
    ap.add_argument("runs", nargs="?", type=int, default=30)
    ap.add_argument("--timeout", type=float, default=30.0)
    ap.add_argument("--out", default="/tmp/orvalin-first-starts")
    ap.add_argument("--keep-going", action="store_true")
    ap.add_argument("--env", action="append", default=[])
    ap.add_argument("--settle", type=float, default=0.0)
    ap.add_argument("--between")
    a = ap.parse_args()
    extra = dict(kv.split("=", 1) for kv in a.env)
    counts = {}
    for i in range(a.runs):
        folder = os.path.join(a.out, f"run-{i + 1}")
        outcome, took, moment, code = one_start([a.orvalin], a.timeout, extra, folder, a.settle)
        counts[outcome] = counts.get(outcome, 0) + 1
        detail = f" (exit code {code})" if outcome == "ended" else ""
        print(f"run {i + 1}: {outcome}{detail} after {took:.1f} s, last moment: {moment or '-'}; "
              f"load {os.getloadavg()[0]:.1f}", flush=True)
        if outcome != "shown":
            print(f"  kept in {folder}", flush=True)
            if not a.keep_going:
                break
        if a.between:
            run_between([a.between], a.settle or 5.0)
    print(", ".join(f"{k} {v}" for k, v in sorted(counts.items())))


if __name__ == "__main__":
    main()
