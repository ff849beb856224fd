"""Right-click menus in the real app: a real right click (X pointer) opens the host's native
menu at the pointer, and the menu is driven with the keyboard as a user would: a song
added to a playlist from its row's menu, and a playlist deleted from the sidebar's."""

import os
import shutil
import tempfile
import unittest

from orvalin_e2e import AppSession, wait_until
from test_library import create_playlist, favorite_names, open_sidebar, row_names, show_main, silent_wav

SONGS = ("甲 - 清晨", "乙 - 正午", "丙 - 黄昏")


def scan_folder(app, folder):
    """Scans `folder` through the page's scanner with instant lookups; waits for its end."""
    app.execute("window.__SCAN__.useLookups('instant'); window.__SCAN__.scan(arguments[0]);", [folder])
    wait_until(lambda: (app.execute("return window.__SCAN__.run();") or {}).get("state") in ("done", "failed"),
               60, 0.2, "the scan")
    run = app.execute("return window.__SCAN__.run();")
    if run["state"] != "done":
        raise AssertionError(f"scan failed: {run['error']}")


def open_menu(app, css):
    """Right-clicks the element and waits for the host's menu to show."""
    app.right_click(css)
    wait_until(app.native_menus, 10, 0.1, "the native menu")


def menu_keys(app, *keys):
    for key in keys:
        app.xdotool("key", key, check=True)
    wait_until(lambda: not app.native_menus(), 10, 0.1, "the menu to close")


class NativeMenus(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="orvalin-e2e-menus-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.music = os.path.join(self.work, "music")
        os.makedirs(self.music)
        for name in SONGS:
            silent_wav(os.path.join(self.music, f"{name}.wav"))

    def test_song_added_to_a_playlist_from_its_menu_and_the_playlist_deleted_from_the_sidebar(self):
        with AppSession("menus") as app:
            show_main(app)
            scan_folder(app, self.music)
            create_playlist(app, "收藏夹")
            scope = open_sidebar(app, "audio", "Audio", "曲库")
            wait_until(lambda: len(row_names(app, scope)) == len(SONGS), 10, what="the songs")
            first = row_names(app, scope)[0]

            # Song menu: 播放, 下一首播放, 加入播放列表, 删除, 添加到 ▸ (the one playlist), 收藏, 编辑.
            open_menu(app, f'{scope} [data-testid="song-row"]')
            app.screenshot_display("1-song-menu")
            menu_keys(app, "Home", "Down", "Down", "Down", "Down", "Right", "Return")

            app.click('[data-testid="favorite-row"]')
            playlist = 'main.content [data-view="Favorite"]'
            wait_until(lambda: row_names(app, playlist) == [first], 10, what=f"{first} in the playlist")
            app.screenshot("2-playlist")

            # Sidebar menu: 播放, 重命名, 删除.
            open_menu(app, '[data-testid="favorite-row"]')
            app.screenshot_display("3-sidebar-menu")
            menu_keys(app, "End", "Return")
            wait_until(lambda: favorite_names(app) == [], 10, what="the playlist to go")

    def test_a_dismissed_menu_answers_nothing_chosen_and_the_next_one_opens(self):
        with AppSession("menus-dismissed") as app:
            show_main(app)
            create_playlist(app, "收藏夹")
            open_menu(app, '[data-testid="favorite-row"]')
            menu_keys(app, "Escape")
            # Nothing was run: the list is still there, and a second menu opens.
            self.assertEqual(favorite_names(app), ["收藏夹"])
            open_menu(app, '[data-testid="favorite-row"]')
            menu_keys(app, "Escape")


if __name__ == "__main__":
    unittest.main()
