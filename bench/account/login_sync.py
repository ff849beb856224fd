"""A fresh installation logs into an account whose server copy holds 10,000 songs, 500
albums, 300 artists and 50 playlists (the stand-in product server, its sync endpoint on
loopback). Measured from the click on "登入" until the library holds every record and the
views show them (songs, albums and artists listed, the 50 playlists in the sidebar): the
time, songs per second, and the web process's memory before and after.

Goal: at least 1,000 songs/s, memory growth at most 100 MiB. Prints figures; not a test.

With ORVALIN_PEER_BIN set (another build, say main's), that build runs the same login
first, in the same run, and its figures are printed beside ours. Each run also prints
where the CPU went: the web process (main thread, other threads), the network process
(IndexedDB) and the stand-in server.
"""

import hashlib
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench", "scan"))
sys.path.insert(0, os.path.join(ROOT, "bench", "lib"))
sys.path.insert(0, os.path.join(ROOT, "tools", "standins"))

from orvalin_e2e import AppSession, wait_until  # noqa: E402
from test_account import PHONE, drive_song, install_browser  # noqa: E402
from test_library import favorite_names, open_sidebar, row_names  # noqa: E402
from scan_vs_strawberry import cpu_snapshot, mib, proc_status, thread_cpu, web_processes  # noqa: E402
from figures import report  # noqa: E402
from standins import Standins  # noqa: E402

SONGS, ALBUMS, ARTISTS, PLAYLISTS = 10000, 500, 300, 50
GOAL_SONGS_PER_SECOND = 1000
GOAL_GROWTH_MIB = 100
# Seconds more after the memory figure before RSS is read once again, for comparison.
SETTLE_S = 10
GO = "document.querySelector('#app').__vue_app__.config.globalProperties.$router.push(arguments[0]);"
# Documents per collection, index definitions left out.
COUNTS = """
    const done = arguments[0];
    const lib = window.__LIBRARY__;
    if (!lib.isOpen) return done(null);
    Promise.all(['audios', 'albums', 'artists', 'favorites'].map((k) =>
      lib.collection(k).db.allDocs({startkey: '_design/', endkey: '_design/\\uffff'}).then((d) =>
        lib.collection(k).db.info().then((i) => i.doc_count - d.rows.length))))
      .then(done, () => done(null));
"""


def server_copy(account_id):
    songs = [drive_song(account_id, n, f"歌曲{n:05d}") for n in range(SONGS)]
    for n, s in enumerate(songs):
        s.update(albumId=f"al{n % ALBUMS}", artistIds=f"ar{n % ARTISTS}", albumName=f"专辑{n % ALBUMS}",
                 artistNames=f"歌手{n % ARTISTS}", hasMetadata=True, playCount=n % 7)
    albums = [{"id": f"u{account_id}:al{n}", "uid": account_id, "albumId": f"al{n}", "albumName": f"专辑{n}",
               "albumImg": "images/default_cover.png", "artistName": f"歌手{n % ARTISTS}",
               "artistId": f"ar{n % ARTISTS}", "albumRelease": "2020-01-01", "createTime": n, "updateTime": n}
              for n in range(ALBUMS)]
    artists = [{"id": f"u{account_id}:ar{n}", "uid": account_id, "artistId": f"ar{n}", "artistName": f"歌手{n}",
                "artistImg": "images/default_cover.png", "createTime": n, "updateTime": n} for n in range(ARTISTS)]
    playlists = []
    for n in range(PLAYLISTS):
        fid = hashlib.md5(f"list{n}".encode()).hexdigest()
        playlists.append({"id": f"u{account_id}:{fid}", "uid": account_id, "favoriteId": fid,
                          "favoriteName": f"歌单{n}", "cover": "images/default_cover.png", "order": n,
                          "audios": songs[n * 20:n * 20 + 20], "createTime": n, "updateTime": n})
    return {"audios": songs, "albums": albums, "artists": artists, "favorites": playlists}


def cpu_now(app_pid, standins):
    snap = cpu_snapshot(app_pid)
    snap["stand-in server"] = sum(thread_cpu(standins.proc.pid).values())
    return snap


def login_once(label):
    """One fresh installation logging in; its figures."""
    print(f"-- {label}: {os.environ['ORVALIN_BIN']}", flush=True)
    print("load average at start: " + " ".join(f"{x:.2f}" for x in os.getloadavg()), flush=True)
    with Standins(modules=["melody"]) as standins:
        account = standins.post("/melody/accounts", {"phone": PHONE})["account"]
        account_id = account["accountId"]
        copy = server_copy(account_id)
        for key, docs in copy.items():
            for i in range(0, len(docs), 2000):
                standins.post(f"/melody/sync/{account_id}/{key}", [{**d, "_id": d["id"]} for d in docs[i:i + 2000]])
        expected = [len(copy[k]) for k in ("audios", "albums", "artists", "favorites")]
        print(f"server copy: {expected[0]} songs, {expected[1]} albums, {expected[2]} artists, "
              f"{expected[3]} playlists", flush=True)

        os.environ["ORVALIN_STANDINS"] = standins.url
        home = os.path.join(os.environ.get("D", "/tmp"), f"bench-account-home-{label}")
        install_browser(home)
        with AppSession("bench-account", extra_args=["--single-instance"], home=home, session_timeout=120) as app:
            app.invoke("loading_complete")
            wait_until(lambda: app.execute("return !!window.__LIBRARY__;"), 30, what="the page's hooks")
            # Let the start-up work (views, search lists loading after 3 s) settle first.
            time.sleep(5)
            web = web_processes(app.app_pid)
            before = proc_status(web[0]) if web else {}
            app.execute(GO, ["/settings"])
            app.find('[data-testid="login"]')
            cpu_before = cpu_now(app.app_pid, standins)
            start = time.monotonic()
            app.click('[data-testid="login"]')
            wait_until(lambda: app.execute("return window.__LIBRARY__.accountId;") == account_id, 60,
                       what="the account's library")
            logged_in = time.monotonic() - start
            scope = open_sidebar(app, "audio", "Audio", "曲库")
            last = 0.0
            while True:
                counts = app.execute_async(COUNTS, timeout=60)
                if counts == expected:
                    break
                if time.monotonic() - last > 5:
                    print(f"  {time.monotonic() - start:6.1f} s: {counts}", flush=True)
                    last = time.monotonic()
                if time.monotonic() - start > 900:
                    raise TimeoutError(f"the library holds {counts} of {expected}")
                time.sleep(0.2)
            stored = time.monotonic() - start
            # The views show them: the song list from the top, albums, artists, the playlists.
            wait_until(lambda: len(row_names(app, scope)) >= 50, 60, 0.1, what="the song list")
            try:
                wait_until(lambda: len(favorite_names(app)) == PLAYLISTS, 20, 0.1, what="the playlists")
            except TimeoutError:
                print(f"WARNING: the sidebar shows {len(favorite_names(app))} of {PLAYLISTS} playlists")
            for key, view, title in (("album", "Album", "专辑"), ("artist", "Artist", "歌手")):
                s = open_sidebar(app, key, view, title)
                wait_until(lambda: app.execute("return document.querySelectorAll(arguments[0]).length;",
                                               [f"{s} [data-testid]"]) > 5, 60, 0.1, what=f"the {title} view")
            shown = time.monotonic() - start
            cpu_after = cpu_now(app.app_pid, standins)
            time.sleep(2)
            after = proc_status(web[0]) if web else {}
            app.screenshot(f"synced-{label}")
            # Not the figure: how much of the growth the engine gives back once the page is
            # quiet (garbage collected, freed pages returned), against what stays held.
            time.sleep(SETTLE_S)
            settled = proc_status(web[0]) if web else {}

    rate = SONGS / shown
    growth = (after.get("VmRSS", 0) - before.get("VmRSS", 0)) / 1024
    print(f"logged in (library switched) after {logged_in:.2f} s; every record stored after {stored:.2f} s; "
          f"the views showing them after {shown:.2f} s")
    print(f"songs per second: {rate:.0f} (until stored: {SONGS / stored:.0f})")
    print(f"web process RSS: {mib(before.get('VmRSS', 0))} before, {mib(after.get('VmRSS', 0))} after "
          f"(growth {growth:.1f} MiB), peak {mib(after.get('VmHWM', 0))}")
    print(f"web process RSS {SETTLE_S + 2} s after shown, the page quiet: {mib(settled.get('VmRSS', 0))} "
          f"(growth {(settled.get('VmRSS', 0) - before.get('VmRSS', 0)) / 1024:.1f} MiB)")
    print("CPU seconds from the click until shown:")
    for key in sorted(cpu_after, key=lambda k: -(cpu_after[k] - cpu_before.get(k, 0.0))):
        spent = cpu_after[key] - cpu_before.get(key, 0.0)
        if spent >= 0.05:
            print(f"  {key:28s} {spent:6.2f}")
    print("load average at the end: " + " ".join(f"{x:.2f}" for x in os.getloadavg()), flush=True)
    return rate, growth


def main():
    peer_bin = os.environ.get("ORVALIN_PEER_BIN")
    peer = None
    if peer_bin:
        ours_bin = os.environ["ORVALIN_BIN"]
        os.environ["ORVALIN_BIN"] = peer_bin
        peer = login_once("peer")
        os.environ["ORVALIN_BIN"] = ours_bin
    rate, growth = login_once("ours")
    report("account sync: songs/s", round(rate), round(peer[0]) if peer else None, unit="songs/s",
           goal=f">= {GOAL_SONGS_PER_SECOND}", met=rate >= GOAL_SONGS_PER_SECOND)
    report("account sync: web memory growth", round(growth, 1), round(peer[1], 1) if peer else None, unit="MiB",
           goal=f"<= {GOAL_GROWTH_MIB}", met=growth <= GOAL_GROWTH_MIB)


if __name__ == "__main__":
    main()
