#!/usr/bin/env python3
"""Library queries and first paint of the library views at 50,000 songs, in the real app.

    bench/library/run.sh [path/to/orvalin] [songs]

The app (the page's test build: ORVALIN_TEST_HOOKS=1 bash scripts/build.sh) runs under
Xvfb, driven through WebKitWebDriver. Its library database is filled through the page's
hooks (window.__LIBRARY__) with `songs` songs, one album per twelve songs and one artist
per fifty, about one song in twenty carrying the common keyword "love"; then the page is
reloaded, so what follows runs on a library opened at start-up as a user's would be.

Queries: each call a view makes (window.__REPOSITORIES__), timed inside the page, one
warm-up call and then the median of several. The search figure is the search page's
whole first answer: songs, albums and artists for the keyword, with their counts.

First paint: from the router's navigation to a view until the frame after its first rows
are in the document (two animation frames), median of several visits, each coming from
the settings page. The start-up marks of the reloaded page are printed with them.
"""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "lib"))

from orvalin_e2e import AppSession, WebDriverError, wait_until  # noqa: E402
from figures import report  # noqa: E402

GOAL_QUERY_MS = 50
GOAL_PAINT_MS = 300
ROUNDS = 9
PAINT_VISITS = 5
VISIT_MS = 300
KEYWORD = "love"
# Queries run by a user's action rather than by drawing a view.
ACTIONS = {"artist detail: all its songs (play all)"}

# Runs in the page: stores songs n in [from, to) and the albums and artists they name.
SEED = r"""
const [from, to, done] = arguments;
const lib = window.__LIBRARY__;
const now = Date.now();
const DAY = 24 * 3600 * 1000;
const WORDS = ['晴天', '夜曲', '稻香', '彩虹', '告白', '青花', '七里', '星晴', '借口', '蒲公英'];
const hex = (n) => (n * 2654435761 >>> 0).toString(16).padStart(8, '0') + String(n).padStart(24, '0');
function song(n) {
  const common = n % 20 === 0 ? ' love' : '';
  return {
    _id: `uguest:${hex(n)}`, uid: 'guest', songName: `${WORDS[n % 10]} ${WORDS[(n * 7) % 10]} ${n}${common}`,
    albumImg: '', albumName: `专辑 ${Math.floor(n / 12)}`, artistNames: `歌手 ${n % 1000}`,
    fileName: `song-${n}.flac`, path: '', size: 1000, audioFrom: 'ALIYUN_DRIVE', fileId: String(n),
    fileExt: 'flac', tags: ['aliyun'], duration: 200, durationFmt: '03:20',
    createTime: now - ((n * 7919) % 50000) * (200 * DAY / 50000), updateTime: now - n * 1000,
    hasMetadata: true, topPick: n % 97 === 0 ? now - n : -1, playCount: n % 7 === 0 ? n % 50 : 0,
    artistIds: String(n % 1000), albumId: String(Math.floor(n / 12)), indexAlbum: n % 12,
  };
}
function album(a) {
  return { _id: `album-${a}`, uid: 'guest', albumId: String(a), albumName: `专辑 ${a}${a % 20 === 0 ? ' love' : ''}`,
    albumImg: '', artistName: `歌手 ${a % 1000}`, artistId: String(a % 1000), albumRelease: '2020-01-01',
    createTime: now - a * 1000, updateTime: now - a * 1000 };
}
function artist(r) {
  return { _id: `artist-${r}`, uid: 'guest', artistId: String(r), artistName: `歌手 ${r}${r % 20 === 0 ? ' love' : ''}`,
    artistImg: '', createTime: now - r * 1000, updateTime: now - r * 1000 };
}
(async () => {
  for (let i = from; i < to; i += 1000) {
    const docs = [];
    for (let n = i; n < Math.min(to, i + 1000); n++) docs.push(song(n));
    await lib.collection('audios').db.bulkDocs(docs);
  }
  const albums = [], artists = [];
  for (let a = Math.ceil(from / 12); a * 12 < to; a++) albums.push(album(a));
  for (let r = Math.ceil(from / 50); r * 50 < to && r < 1000; r++) artists.push(artist(r));
  if (albums.length) await lib.collection('albums').db.bulkDocs(albums);
  if (artists.length) await lib.collection('artists').db.bulkDocs(artists);
})().then(() => done(null), (e) => done(String(e)));
"""

# Runs in the page: the median time of one named query (after one warm-up call) and its answer's size.
TIME_QUERY = r"""
const [name, rounds, keyword, done] = arguments;
const r = window.__REPOSITORIES__;
const size = (v) => Array.isArray(v)
  ? (v.length && (Array.isArray(v[0]) || (v[0] && v[0].items)) ? v.map(size).join(' / ') : v.length)
  : v && v.items ? `${v.items.length} of ${v.total}` : v ? 1 : 0;
const QUERIES = {
  'songs, page 1 (/audio)': () => r.audios.queryAudios(1),
  'songs, page 500': () => r.audios.queryAudios(500),
  'albums, page 1 (/album)': () => r.albums.queryAlbums(1),
  'artists, page 1 (/artist)': () => r.artists.queryArtists(1),
  'recently added, page 1': () => r.audios.queryRecentlyAdded(1),
  'top picks, page 1 (/topPick)': () => r.audios.queryTopPicks(1),
  'trending (/trending)': () => r.audios.queryTrending(),
  'album detail: its songs': () => r.audios.queryAudiosByAlbumId('17'),
  'artist detail: its songs, page 1': () => r.audios.pageAudiosByArtistId
    ? r.audios.pageAudiosByArtistId('17', 1) : r.audios.queryAudiosByArtistId('17'),
  'artist detail: all its songs (play all)': () => r.audios.queryAudiosByArtistId('17'),
  'artist detail: its albums': () => r.albums.queryAlbumsByArtistId('17'),
  'radio pick': () => r.audios.getOne(),
  'search, common keyword (3 lists)': () => window.__SEARCH__(keyword),
  'search, rare keyword (3 lists)': () => window.__SEARCH__('49999'),
};
(async () => {
  const q = QUERIES[name];
  const answer = await q();
  const samples = [];
  for (let i = 0; i < rounds; i++) {
    const t = performance.now();
    await q();
    samples.push(performance.now() - t);
  }
  samples.sort((a, b) => a - b);
  return { ms: samples[Math.floor(samples.length / 2)], size: size(answer) };
})().then(done, (e) => done({ error: String(e) }));
"""

# Runs in the page: navigates to `path` and times until the frame after its first rows showed.
# WebKit refuses more than 100 history changes in 10 s (a SecurityError, on which the router
# loads the address as a new page): a visit changes it twice, by replacing the entry, and
# lasts at least VISIT_MS, so the visits stay below that rate however fast views paint.
TIME_PAINT = r"""
const [path, view, visitMs, done] = arguments;
const router = document.querySelector('#app').__vue_app__.config.globalProperties.$router;
const frame = () => new Promise((r) => requestAnimationFrame(r));
(async () => {
  const begun = performance.now();
  await router.replace('/settings');
  await frame(); await frame();
  const t = performance.now();
  void router.replace(path);
  const sel = `[data-view="${view}"] [data-testid="song-row"], [data-view="${view}"] [data-testid="tile"]`;
  for (;;) {
    await frame();
    if (document.querySelector(sel)) break;
    if (performance.now() - t > 20000) throw new Error(`no rows in ${view}`);
  }
  await frame();
  const took = performance.now() - t;
  while (performance.now() - begun < visitMs) await frame();
  return took;
})().then(done, (e) => done({ error: String(e) }));
"""

VIEWS = [
    ("/audio", "Audio"),
    ("/album", "Album"),
    ("/artist", "Artist"),
    ("/recentlyAdded", "RecentlyAdded"),
    ("/topPick", "TopPick"),
    ("/trending", "Trending"),
    (f"/search?keyword={KEYWORD}", "Search"),
]

MARKS = ["orvalin:script", "orvalin:config", "orvalin:database", "orvalin:mounted"]


def wait_for_hooks(app):
    wait_until(lambda: app.execute("return !!(window.__REPOSITORIES__ && window.__LIBRARY__.isOpen);"), 60,
               what="the page's library hooks")


def install_search(app):
    # The search page's own first answer: its three keyword lists as it asks for them.
    app.execute(r"""
const r = window.__REPOSITORIES__;
window.__SEARCH__ = (k) => Promise.all([
  r.audios.searchAudios ? r.audios.searchAudios(k, 1) : r.audios.queryAudiosByKeyword(k),
  r.albums.searchAlbums ? r.albums.searchAlbums(k, 1) : r.albums.queryAlbumsByKeyword(k),
  r.artists.searchArtists ? r.artists.searchArtists(k, 1) : r.artists.queryArtistsByKeyword(k),
]);
""")


def main():
    orvalin = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "orvalin"))
    songs = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
    os.environ["ORVALIN_BIN"] = orvalin
    print("load average at start: " + " ".join(f"{x:.2f}" for x in os.getloadavg()), flush=True)
    with AppSession("bench-library", session_timeout=120) as app:
        app.invoke("loading_complete")
        # Seeding and the slow queries of a loaded machine outlast WebDriver's 30 s default.
        app._request("POST", f"/session/{app.session_id}/timeouts", {"script": 600000})
        wait_for_hooks(app)
        t0 = time.monotonic()
        step = 5000
        for i in range(0, songs, step):
            err = app.execute_async(SEED, [i, min(songs, i + step)], timeout=300)
            if err:
                raise RuntimeError(f"seeding failed: {err}")
        print(f"{songs} songs stored in {time.monotonic() - t0:.1f} s", flush=True)

        # A fresh start on the filled library, as a user's next launch would be.
        app.execute("setTimeout(() => location.reload(), 0);")
        time.sleep(1)
        wait_for_hooks(app)
        marks = app.execute("return arguments[0].map((m) => { const e = performance.getEntriesByName(m)[0];"
                            " return e ? Math.round(e.startTime) : null; });", [MARKS])
        print("start-up marks of the reloaded page (ms): "
              + ", ".join(f"{m[8:]} {v}" for m, v in zip(MARKS, marks)), flush=True)
        # The search lists load a while after start-up; wait until they have, as a user would.
        wait_until(lambda: app.execute_async(
            "const done = arguments[0]; window.__REPOSITORIES__.audios.queryAudiosByKeyword('warm-up')"
            ".then(() => done(true), () => done(false));", timeout=120), 120, 0.5, "the search lists")
        install_search(app)

        print(f"\n{'query at ' + str(songs) + ' songs':<40} {'median':>10}   answer")
        query_ms = {}
        for name in ["songs, page 1 (/audio)", "songs, page 500", "albums, page 1 (/album)",
                     "artists, page 1 (/artist)", "recently added, page 1", "top picks, page 1 (/topPick)",
                     "trending (/trending)", "album detail: its songs", "artist detail: its songs, page 1",
                     "artist detail: all its songs (play all)",
                     "artist detail: its albums", "radio pick", "search, common keyword (3 lists)",
                     "search, rare keyword (3 lists)"]:
            r = app.execute_async(TIME_QUERY, [name, ROUNDS, KEYWORD], timeout=300)
            if "error" in r:
                print(f"{name:<40} failed: {r['error']}")
                continue
            query_ms[name] = r["ms"]
            print(f"{name:<40} {r['ms']:>7.1f} ms   {r['size']}", flush=True)

        print(f"\n{'first paint after navigating to':<40} {'median':>10}")
        paint_ms = {}
        for path, view in VIEWS:
            samples = []
            for _ in range(PAINT_VISITS):
                try:
                    v = app.execute_async(TIME_PAINT, [path, view, VISIT_MS], timeout=60)
                except WebDriverError as e:  # the page went away under the script: say so, go on
                    v = {"error": str(e)}
                    # What the app logged about it (a web process that ended says why).
                    for line in [x for x in app.log_lines() if "[warn" in x or "[error" in x][-5:]:
                        print(f"    app log: {line.rstrip()}")
                    wait_for_hooks(app)
                if isinstance(v, dict):
                    print(f"{path:<40} failed: {v['error']}")
                    break
                samples.append(v)
            if samples:
                paint_ms[path] = statistics.median(samples)
                print(f"{path:<40} {paint_ms[path]:>7.1f} ms   (of {', '.join(f'{s:.0f}' for s in samples)})",
                      flush=True)
    print("load average at the end: " + " ".join(f"{x:.2f}" for x in os.getloadavg()))
    # Reading every song of an artist happens on a click of its play button, not to draw a
    # view: it is printed above but is not one of the views' queries.
    view_ms = {k: v for k, v in query_ms.items() if k not in ACTIONS}
    if view_ms:
        worst = max(view_ms, key=view_ms.get)
        report(f"slowest library query at {songs} songs ({worst})", view_ms[worst], None, "ms",
               f"<= {GOAL_QUERY_MS} ms", view_ms[worst] <= GOAL_QUERY_MS)
        common = query_ms.get("search, common keyword (3 lists)")
        if common is not None:
            report(f"search a common keyword at {songs} songs", common, None, "ms", f"<= {GOAL_QUERY_MS} ms",
                   common <= GOAL_QUERY_MS)
    if paint_ms:
        worst = max(paint_ms, key=paint_ms.get)
        report(f"first paint of a library view ({worst})", paint_ms[worst], None, "ms", f"<= {GOAL_PAINT_MS} ms",
               paint_ms[worst] <= GOAL_PAINT_MS)


if __name__ == "__main__":
    main()
