// The service on a private session bus of its own (GTestDBus starts one).
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "mpris/mpris_service.hpp"
#include "private_bus.hpp"

namespace orvalin::mpris {
namespace {

constexpr const char* kName = "org.mpris.MediaPlayer2.orvalin";

// Runs the default main context without blocking, so the condition is tested again about every
// millisecond even when no message comes. Replies and signals are only delivered while this loop
// turns. After ten seconds it gives up and returns false.
bool iterate_until(const std::function<bool()>& done) {
  gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// Asks the bus itself and blocks for the reply. A failed call leaves the result null and reads as
// not owned.
bool has_owner(GDBusConnection* bus, const std::string& name) {
  GVariant* r =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name.c_str()),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  gboolean owned = FALSE;
  if (r) {
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
  }
  return owned;
}

class MprisServiceTest : public ::testing::Test {
 protected:
  // The service gets a connection of its own (`peer`), as the program's would be; the test
  // watches from the default one.
  void SetUp() override { ASSERT_TRUE(bus_.up()); }

  void TearDown() override {
    // The service goes first, while its connection is still up. The subscription must also end
    // before the fixture does, since its callback holds a bare pointer to it.
    service_.reset();
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.session, subscription_);
    bus_.down();
  }

  void start() {
    service_ = MprisService::start(bus_.peer, "app.orvalin", Hooks{});
    ASSERT_TRUE(service_);
  }

  // Collects the names of the properties in each PropertiesChanged, and Seeked positions.
  void listen() {
    // Only the object path is filtered; sender, interface and signal name are left open, so one
    // subscription receives both kinds of signal and the callback tells them apart by name.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_.session, nullptr, nullptr, nullptr, "/org/mpris/MediaPlayer2", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* params,
            gpointer self) {
          auto* t = static_cast<MprisServiceTest*>(self);
          if (g_strcmp0(signal, "Seeked") == 0) {
            gint64 at = 0;
            g_variant_get(params, "(x)", &at);
            t->seeked_.push_back(at);
            return;
          }
          // The arguments are the interface name, the changed properties and the invalidated ones;
          // child 1 is the dictionary of changes.
          GVariant* changed = g_variant_get_child_value(params, 1);
          std::set<std::string> names;
          GVariantIter it;
          g_variant_iter_init(&it, changed);
          const gchar* key = nullptr;
          GVariant* value = nullptr;
          // The key is borrowed from the dictionary and is copied into the set before that is
          // released. The value is a new reference on each round and has to be released here.
          while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
            names.insert(key);
            g_variant_unref(value);
          }
          g_variant_unref(changed);
          // One entry per signal, so the size of the list counts signals and not properties.
          t->changes_.push_back(names);
        },
        this, nullptr);
    // The match rule is sent without waiting: a call answered after it means it is in place.
    has_owner(bus_.session, kName);
  }

  test_support::PrivateBus bus_;
  std::unique_ptr<MprisService> service_;
  guint subscription_ = 0;
  std::vector<std::set<std::string>> changes_;
  std::vector<gint64> seeked_;
};

TEST_F(MprisServiceTest, TakesTheInstanceNameWhenAnotherPlayerHoldsThePlainOne) {
  // The name is taken on the test's own connection, not the service's, so the two really compete
  // for it.
  guint other = g_bus_own_name_on_connection(bus_.session, kName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                             nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(iterate_until([&] { return has_owner(bus_.session, kName); }));
  start();
  std::string instance = std::string(kName) + ".instance" + std::to_string(getpid());
  EXPECT_TRUE(iterate_until([&] { return has_owner(bus_.session, instance); }));
  g_bus_unown_name(other);
}

TEST_F(MprisServiceTest, SignalsOnlyWhatAReportChanged) {
  start();
  ASSERT_TRUE(iterate_until([&] { return has_owner(bus_.session, kName); }));
  // Listening starts once the name is owned, and the updates come after it, so the first recorded
  // change belongs to the first report.
  listen();
  PlayerState s;
  s.status = "PLAYING";
  s.track = Track{"local:a", "A", "Ann", "", 120000, ""};
  s.can_go_next = true;
  service_->update(s);
  ASSERT_TRUE(iterate_until([&] { return changes_.size() == 1; }));
  // Having a track also switches on playing, pausing and seeking. Volume is missing because the
  // report left it at its default.
  EXPECT_EQ(changes_[0], (std::set<std::string>{"PlaybackStatus", "Metadata", "CanGoNext", "CanPlay",
                                                "CanPause", "CanSeek"}));

  // The same report again signals nothing; the position alone neither: the next signal
  // is the volume's.
  service_->update(s);
  // Had the repeated report or the new position been signalled, it would arrive before the volume
  // and become the second entry.
  s.position_ms = 5000;
  service_->update(s);
  s.volume = 0.5;
  service_->update(s);
  ASSERT_TRUE(iterate_until([&] { return changes_.size() == 2; }));
  EXPECT_EQ(changes_[1], (std::set<std::string>{"Volume"}));
  EXPECT_TRUE(seeked_.empty());

  s.seeked = true;
  s.position_ms = 42000;
  service_->update(s);
  ASSERT_TRUE(iterate_until([&] { return seeked_.size() == 1; }));
  // Reports are in milliseconds, the signal in microseconds: 42000 * 1000.
  EXPECT_EQ(seeked_[0], 42'000'000);
}

}  // namespace
}  // namespace orvalin::mpris
