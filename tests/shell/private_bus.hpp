#pragma once
// A session bus of a test's own (GTestDBus), with the program's connection and one for a
// stand-in, as another process on the bus would have.
#include <gio/gio.h>
#include <gtest/gtest.h>

namespace orvalin::shell {

struct PrivateBus {
  GTestDBus* bus = nullptr;
  GDBusConnection* program = nullptr;  // the process's own session bus connection
  GDBusConnection* other = nullptr;    // the stand-in's

  ::testing::AssertionResult up() {
    bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    GError* err = nullptr;
    program = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!program) return failed(err);
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    other = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_free(address);
    if (!other) return failed(err);
    return ::testing::AssertionSuccess();
  }

  void down() {
    g_clear_object(&other);
    g_clear_object(&program);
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

}  // namespace orvalin::shell
