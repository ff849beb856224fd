"""Desktop details of the real app: the window's icon."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from orvalin_e2e import ROOT, AppSession, wait_until

# The sizes the package installs into hicolor, from the images in resources/icons: a
# theme that has them is left alone by the windows.
THEME_ICONS = {16: "hicolor/16x16.png", 48: "hicolor/48x48.png", 128: "128x128.png", 256: "128x128@2x.png"}


def window_icon_sizes(app, title):
    wid = wait_until(lambda: app.xdotool("search", "--onlyvisible", "--name", f"^{title}$").split(), 10,
                     what="the window")[0]
    # xprop stops at the first icon longer than its read limit (a 256 px icon is
    # over its default on 64-bit), and the theme's order of sizes varies: read all.
    out = subprocess.run(["xprop", "-id", wid, "-notype", "-len", str(1 << 24), "_NET_WM_ICON"], env=app.env,
                         capture_output=True, text=True, timeout=20).stdout
    return {int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", out)}


class WindowIcons(unittest.TestCase):
    def test_the_window_carries_the_images_inside_the_executable_whatever_the_icon_theme(self):
        # A theme with its own "orvalin" icon is not asked at start (it costs the host
        # megabytes): the window shows a small and a large image of its own.
        home = tempfile.mkdtemp(prefix="orvalin-e2e-icons-")
        self.addCleanup(shutil.rmtree, home, True)
        for size, image in THEME_ICONS.items():
            folder = os.path.join(home, f".local/share/icons/hicolor/{size}x{size}/apps")
            os.makedirs(folder)
            shutil.copy(os.path.join(ROOT, "resources/icons", image), os.path.join(folder, "orvalin.png"))
        with AppSession("window-icons", home=home) as app:
            app.invoke("loading_complete")
            wait_until(lambda: app.is_visible("main"), 10, what="main to show")
            self.assertEqual(window_icon_sizes(app, "Orvalin"), {32, 128})


if __name__ == "__main__":
    unittest.main(verbosity=2)
