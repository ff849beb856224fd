// The tray icon waits for a tray host: a StatusNotifier watcher on a private session bus
// (GTestDBus starts one), an XEMBED tray manager on a private X display (Xvfb), each played
// by a stand-in that owns the name or the selection the way a panel does.
#include "shell/gtk/tray_host.hpp"

#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
// After the test framework: Xlib defines macros (None, Bool) that it uses as names.
#include <gdk/gdkx.h>

#include "private_bus.hpp"
#include "private_display.hpp"

namespace orvalin::shell {
namespace {

// Runs the main loop until `done` holds or 10 s have passed; the answer is `done()`.
template <typename Done>
bool run_until(Done done) {
  bool expired = false;
  guint timer = g_timeout_add_seconds(
      10,
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
  return done();
}

// Dispatches what is already queued for the main loop, without waiting.
void drain() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

class StatusNotifierWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus_.up()); }
  void TearDown() override { bus_.down(); }

  // The panel's call to the bus: RequestName or ReleaseName of the watcher's name.
  void panel_name(const char* method) {
    GVariant* args = std::string(method) == "RequestName" ? g_variant_new("(su)", kStatusNotifierWatcher, 0u)
                                                          : g_variant_new("(s)", kStatusNotifierWatcher);
    GVariant* r = g_dbus_connection_call_sync(bus_.peer, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", method, args, G_VARIANT_TYPE("(u)"),
                                              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_TRUE(r);
    g_variant_unref(r);
  }

  // Waits until every answer the program's connection was due has been dispatched: the bus
  // answers one connection's calls in order, so what the watch asked before this round trip
  // has its answer queued once it returns.
  void settle() {
    GVariant* r = g_dbus_connection_call_sync(bus_.session, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
    drain();
  }

  test_support::PrivateBus bus_;  // the panel is the stand-in on `peer`
};

TEST_F(StatusNotifierWatcherTest, AWatcherAlreadyThereIsFound) {
  panel_name("RequestName");
  int calls = 0;
  TrayHostWatch watch(bus_.session, nullptr, [&] { ++calls; });
  EXPECT_TRUE(run_until([&] { return calls > 0; }));
  settle();
  EXPECT_EQ(calls, 1);
}

TEST_F(StatusNotifierWatcherTest, AWatcherThatComesLaterIsFoundOnceThenNoLongerFollowed) {
  int calls = 0;
  TrayHostWatch watch(bus_.session, nullptr, [&] { ++calls; });
  settle();
  EXPECT_EQ(calls, 0) << "no tray host yet";
  EXPECT_FALSE(watch.found());

  panel_name("RequestName");
  EXPECT_TRUE(run_until([&] { return calls > 0; }));
  EXPECT_TRUE(watch.found());

  // The indicator follows the panel from here on: a restarted panel makes no second icon.
  panel_name("ReleaseName");
  panel_name("RequestName");
  settle();
  EXPECT_EQ(calls, 1);
}

TEST_F(StatusNotifierWatcherTest, AWatchEndedBeforeAnyHostCallsNothing) {
  int calls = 0;
  {
    TrayHostWatch watch(bus_.session, nullptr, [&] { ++calls; });
    settle();
  }
  panel_name("RequestName");
  settle();
  EXPECT_EQ(calls, 0);
}

// A tray manager as the XEMBED protocol has it: owns the screen's tray selection, then tells
// the root window's listeners with a MANAGER message.
class StandInTrayManager {
 public:
  explicit StandInTrayManager(const std::string& display) : x_(XOpenDisplay(display.c_str())) {}
  ~StandInTrayManager() {
    if (x_) XCloseDisplay(x_);
  }
  bool start() {
    if (!x_) return false;
    Window root = XDefaultRootWindow(x_);
    Window owner = XCreateSimpleWindow(x_, root, 0, 0, 1, 1, 0, 0, 0);
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(XDefaultScreen(x_));
    Atom selection = XInternAtom(x_, name.c_str(), False);
    XSetSelectionOwner(x_, selection, owner, CurrentTime);
    if (XGetSelectionOwner(x_, selection) != owner) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = root;
    e.xclient.message_type = XInternAtom(x_, "MANAGER", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = static_cast<long>(selection);
    e.xclient.data.l[2] = static_cast<long>(owner);
    XSendEvent(x_, root, False, StructureNotifyMask, &e);
    XSync(x_, False);
    return true;
  }

 private:
  Display* x_;
};

// GTK starts once per process: the case runs in a child process and exits 0 when every
// expectation held.
bool xembed_manager_is_found_when_it_comes_and_when_it_is_there() {
  PrivateDisplay x;
  if (x.name().empty()) return false;
  g_setenv("DISPLAY", x.name().c_str(), TRUE);
  g_setenv("GDK_BACKEND", "x11", TRUE);
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GdkDisplay* display = gdk_display_get_default();

  int before = 0;
  TrayHostWatch waiting(nullptr, display, [&] { ++before; });
  XSync(gdk_x11_display_get_xdisplay(display), False);
  drain();
  if (before != 0 || waiting.found()) return false;

  StandInTrayManager manager(x.name());
  if (!manager.start()) return false;
  if (!run_until([&] { return before > 0; })) return false;

  // A program started while the manager runs finds it at once.
  int after = 0;
  TrayHostWatch at_once(nullptr, display, [&] { ++after; });
  return before == 1 && after == 1 && at_once.found();
}

TEST(XembedTrayManager, IsFoundWhenItAnnouncesItselfLaterAndWhenItIsAlreadyThere) {
  if (!g_find_program_in_path("Xvfb")) GTEST_SKIP() << "no Xvfb";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT({ _exit(xembed_manager_is_found_when_it_comes_and_when_it_is_there() ? 0 : 1); },
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvalin::shell
