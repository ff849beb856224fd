"""End-to-end run of the library in the real app: a local folder chosen in the host's own
folder chooser is scanned, its songs show in the song views and in search, and playlists
made and dragged in the sidebar keep their order over a restart, after which the refresh
button rescans the folder."""

import os
import shutil
import signal
import struct
import tempfile
import unittest
import wave

from orvalin_e2e import AppSession, WebDriverError, wait_until

SONGS = 200


def silent_wav(path):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(struct.pack("<800h", *([0] * 800)))


def write_music(root):
    """SONGS songs in nested folders (some with an upper-case extension); returns their
    titles. Beside them, what is not a song: other extensions, a name without one, and a
    folder named like a song."""
    titles = []
    for n in range(SONGS):
        folder = os.path.join(root, f"歌手{n // 50}", f"专辑{n // 10 % 5}", "disc1" if n % 2 else "")
        os.makedirs(folder, exist_ok=True)
        title = f"歌手{n // 50} - 歌曲{n:03d}"
        ext = "WAV" if n % 7 == 0 else "wav"
        silent_wav(os.path.join(folder, f"{title}.{ext}"))
        titles.append(title)
    # One song whose name is unique in the whole library, for the search.
    os.rename(os.path.join(root, "歌手1", "专辑0", f"{titles[50]}.wav"), os.path.join(root, "歌手1", "专辑0", "晴天.wav"))
    titles[50] = "晴天"
    for name in ("cover.jpg", "notes.txt", "README", "mp3"):
        with open(os.path.join(root, "歌手0", name), "w") as f:
            f.write("not a song")
    os.makedirs(os.path.join(root, "歌手2", "live.flac"), exist_ok=True)
    return titles


def show_main(app):
    app.show_main()
    wait_until(lambda: app.execute("return !!window.__SCAN__;"), 10, what="the scan hooks")


def reload_page(app):
    app.execute("window.__before_reload = true; setTimeout(() => location.reload(), 50);")

    def reloaded():
        try:
            return app.execute("return !window.__before_reload && !!window.__SCAN__ && "
                               "!!document.querySelector('[data-testid=\"play-pause\"]');")
        except WebDriverError:
            return False

    wait_until(reloaded, 20, 0.2, "the page to load again")


def count_songs(app):
    """Local songs in the library database."""
    return app.execute_async("const done = arguments[0]; window.__SCAN__.countLocalSongs().then(done);")


def path_now(app):
    return app.execute("return location.pathname + location.search;")


def row_names(app, scope="main.content"):
    return app.execute("return [...document.querySelectorAll(arguments[0] + ' [data-testid=\"song-row\"] .song-name')]"
                       ".map((e) => e.textContent.trim());", [scope])


def favorite_names(app):
    return app.execute("return [...document.querySelectorAll('[data-testid=\"favorite-row\"] .favorite-name')]"
                       ".map((e) => e.textContent.trim());")


def open_sidebar(app, key, view, title):
    """Opens a library view from the sidebar; its CSS scope once it is the only view shown."""
    app.click(f'aside .entry[data-key="{key}"]')
    scope = f'main.content [data-view="{view}"]'

    def shown():
        views = app.execute("return [...document.querySelectorAll('main.content [data-view]')].map((e) => e.dataset.view);")
        return views == [view] and app.text(f'{scope} [data-testid="view-title"]') == title

    wait_until(shown, 10, what=f"the view {title}")
    return scope


def scroll_to_end(app, scope):
    """Scrolls the paged list to the bottom until it reports its end. The rows shown then."""
    def at_end():
        app.execute("const s = document.querySelector(arguments[0] + ' [data-testid=\"paged-scroll\"]');"
                    "s.scrollTop = s.scrollHeight;", [scope])
        return app.execute("return !!document.querySelector(arguments[0] + ' [data-testid=\"list-end\"]');", [scope])

    try:
        wait_until(at_end, 30, 0.3, "the end of the list")
    except TimeoutError:
        state = app.execute("const e = document.querySelector(arguments[0] + ' [data-testid=\"list-sentinel\"]');"
                            "return e && e.dataset.state;", [scope])
        raise AssertionError(f"{scope}: no list end after {len(row_names(app, scope))} rows; loader: {state}") from None
    return row_names(app, scope)


def create_playlist(app, name):
    before = len(favorite_names(app))
    app.click('[data-testid="favorite-add"]')
    box = ".el-message-box"
    wait_until(lambda: "新建歌单" in (app.text(f"{box} .el-message-box__title") or ""), 10, what="the prompt")
    app.send_keys(f"{box} input", name)
    app.click(f"{box} .custom-confirm-button")
    wait_until(lambda: len(favorite_names(app)) == before + 1, 10, what=f"the playlist {name}")
    # The prompt fades out over the page; clicks reach the page once it is gone.
    wait_until(lambda: app.execute("return ![...document.querySelectorAll('.el-overlay')]"
                                   ".some((e) => getComputedStyle(e).display !== 'none');"), 10,
               what="the prompt to close")


class LibraryFlow(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="orvalin-e2e-library-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.home = os.path.join(self.work, "home")
        self.music = os.path.join(self.work, "music")
        self.titles = write_music(self.music)

    def stop_cleanly(self, app):
        os.kill(app.app_pid, signal.SIGTERM)
        self.assertEqual(app.exit_status(), 0)

    def choose_and_scan(self, app):
        # Lookups held: the whole folder is handed over and waits, so the counters can be read.
        app.execute("window.__SCAN__.useLookups('held');")
        app.click('[data-testid="settings-link"]')
        wait_until(lambda: path_now(app) == "/settings", 10, what="the settings page")
        self.assertIn("本地磁盘", app.text('[data-testid="settings-page"]'))
        # Cancelled: no folder stored, no scan.
        app.click('[data-testid="choose-local"]')
        wait_until(app.native_dialog, 20, 0.1, "the folder chooser")
        app.xdotool("key", "Escape")
        wait_until(lambda: not app.native_dialog(), 10, 0.1, "the folder chooser to close")
        self.assertEqual((app.text('[data-testid="local-path"]') or "").strip(), "")
        self.assertFalse(any("开始刮削本地" in line for line in app.log_lines()))
        self.assertEqual(app.execute("return window.__SCAN__.counters();")["taskGroupCnt"], 0)

        app.click('[data-testid="choose-local"]')
        wait_until(app.native_dialog, 20, 0.1, "the folder chooser")
        app.screenshot_display("1-folder-chooser")
        app.pick_folder(self.music)
        wait_until(lambda: app.text('[data-testid="local-path"]') == self.music, 10, what="the stored folder")

        def counters():
            return app.execute("return window.__SCAN__.counters();")

        wait_until(lambda: counters()["scanCnt"] == SONGS, 30, 0.2, "every song handed over")
        held = counters()
        self.assertTrue(held["syncStatus"])
        self.assertEqual((held["todoCnt"], held["completedCnt"], held["taskGroupCnt"]), (SONGS, 0, 1))
        app.hover('[data-testid="scan-ring"]')
        wait_until(lambda: "待处理" in (app.text(".scan-tooltip") or ""), 10, what="the counters' tooltip")
        wait_until(lambda: app.execute("const e = document.querySelector('.scan-tooltip');"
                                       "return !!e && getComputedStyle(e).opacity === '1';"), 5, 0.1,
                   "the tooltip to show")
        counts = " ".join((app.text(".scan-tooltip") or "").split())
        self.assertIn(f"已扫描: {SONGS}", counts)
        self.assertIn(f"待处理: {SONGS}", counts)
        app.screenshot("2-scanning")

        app.execute("window.__SCAN__.releaseLookups();")
        wait_until(lambda: not counters()["syncStatus"], 60, 0.2, "the scan to end")
        self.assertEqual(counters(), {"syncStatus": False, "scanCnt": 0, "todoCnt": 0, "completedCnt": 0,
                                      "taskGroupCnt": 0})
        # The scan ends with the refresh button back in place of the ring.
        app.find('[data-testid="refresh"]')
        self.assertEqual(count_songs(app), SONGS)

    def test_folder_scanned_browsed_searched_and_rescanned_playlists_kept_over_a_restart(self):
        with AppSession("library-1", home=self.home) as app:
            show_main(app)
            self.choose_and_scan(app)

            scope = open_sidebar(app, "audio", "Audio", "曲库")
            wait_until(lambda: row_names(app, scope), 10, what="the songs")
            app.screenshot("3-audio")
            names = scroll_to_end(app, scope)
            self.assertEqual(sorted(names), sorted(self.titles))
            self.assertEqual(app.text(f'{scope} [data-testid="list-end"]').strip(), "No more data :)")

            scope = open_sidebar(app, "recentlyAdded", "RecentlyAdded", "最近添加")
            wait_until(lambda: row_names(app, scope), 10, what="recently added songs")
            app.screenshot("4-recently-added")
            self.assertEqual(sorted(scroll_to_end(app, scope)), sorted(self.titles))

            app.send_keys('input[data-testid="search"], [data-testid="search"] input', "晴天\ue007")
            wait_until(lambda: path_now(app).startswith("/search?"), 10, what="the search view")
            wait_until(lambda: row_names(app) == ["晴天"], 10, what="the search result")
            self.assertEqual(app.text('main.content [data-testid="view-title"]'), "晴天")
            self.assertIn("歌曲 1", app.text("main.content .el-tabs__header"))
            app.screenshot("5-search")

            create_playlist(app, "早晨")
            create_playlist(app, "夜晚")
            self.assertEqual(favorite_names(app), ["夜晚", "早晨"])
            app.screenshot("6-playlists")
            # The older list dragged by its cover above the newer one; the list's drag-sort
            # loads when the pointer first comes over it.
            app.hover('[data-testid="favorite-row"]:nth-child(2) .favorite-cover')
            app.element('[data-testid="favorite-list"][data-drag-sort="ready"]')
            app.drag('[data-testid="favorite-row"]:nth-child(2) .favorite-cover',
                     '[data-testid="favorite-row"]:nth-child(1)', dy=-12)
            wait_until(lambda: favorite_names(app) == ["早晨", "夜晚"], 10, what="the dragged order")
            app.screenshot("7-dragged")
            # The reorder is stored after the drop; a reload reads it back from the library.
            reload_page(app)
            wait_until(lambda: favorite_names(app) == ["早晨", "夜晚"], 10, what="the stored order")
            self.stop_cleanly(app)

        # A song added while the app was closed, for the rescan below.
        silent_wav(os.path.join(self.music, "歌手3", "新歌.wav"))
        with AppSession("library-2", home=self.home) as app:
            show_main(app)
            wait_until(lambda: len(favorite_names(app)) == 2, 15, what="the playlists")
            self.assertEqual(favorite_names(app), ["早晨", "夜晚"])
            self.assertEqual(count_songs(app), SONGS)

            # The refresh button rescans the stored folder: the new song comes in, the songs
            # already in the library are neither stored again nor counted twice.
            ended = "本地刮削任务添加完毕"
            before = sum(ended in line for line in app.log_lines())
            app.click('[data-testid="refresh"]')
            wait_until(lambda: sum(ended in line for line in app.log_lines()) > before, 20, 0.2, "the rescan")
            wait_until(lambda: app.execute("return window.__SCAN__.counters();")["taskGroupCnt"] == 0, 30, 0.2,
                       "the rescan to end")
            self.assertEqual(app.execute("return window.__SCAN__.counters();")["todoCnt"], 0)
            self.assertEqual(count_songs(app), SONGS + 1)
            scope = open_sidebar(app, "audio", "Audio", "曲库")
            wait_until(lambda: row_names(app, scope), 10, what="the songs after the restart")
            self.assertEqual(row_names(app, scope)[0], "新歌", "the newest song comes first")
            app.screenshot("8-restarted")


if __name__ == "__main__":
    unittest.main()
