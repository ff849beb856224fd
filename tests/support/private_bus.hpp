#pragma once
// A session bus of a test's own (GTestDBus): the process's default connection to it, and a
// second one, as another process on the bus (a panel, a launcher, a media player) would have.
#include <gio/gio.h>
#include <gtest/gtest.h>

namespace orvalin::test_support {

struct PrivateBus {
  GTestDBus* bus = nullptr;
  GDBusConnection* session = nullptr;  // the process's default session bus connection
  GDBusConnection* peer = nullptr;     // a connection of its own, as another process's

  ::testing::AssertionResult up() {
    bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    GError* err = nullptr;
    session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!session) return failed(err);
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    peer = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_free(address);
    if (!peer) return failed(err);
    return ::testing::AssertionSuccess();
  }

  void down() {
    g_clear_object(&peer);
    g_clear_object(&session);
    if (bus) {
      g_test_dbus_down(bus);
      g_clear_object(&bus);
    }
  }

 private:
  static ::testing::AssertionResult failed(GError* err) {
    auto result = ::testing::AssertionFailure() << (err ? err->message : "no connection");
    if (err) g_error_free(err);
    return result;
  }
};

}  // namespace orvalin::test_support
