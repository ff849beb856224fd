// The early question for the accessibility bus, against a stand-in for its launcher on a
// private session bus (GTestDBus starts one).
#include "shell/gtk/accessibility_bus.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "private_bus.hpp"

namespace orvalin::shell {
namespace {

constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.a11y.Bus">
    <method name="GetAddress"><arg type="s" direction="out"/></method>
    <method name="Marker"/>
  </interface>
</node>)xml";

// Owns org.a11y.Bus and records the calls it gets; GetAddress is left unanswered until
// the test lets it go, as a launcher still starting would.
struct StandIn {
  std::vector<std::string> calls;
  std::vector<GDBusMethodInvocation*> held;
};

class AccessibilityBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_unsetenv("AT_SPI_BUS_ADDRESS");
    ASSERT_TRUE(bus_.up());
    GError* err = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable{
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
            GDBusMethodInvocation* invocation, gpointer data) {
          auto* standin = static_cast<StandIn*>(data);
          standin->calls.emplace_back(method);
          if (std::string(method) == "GetAddress")
            standin->held.push_back(invocation);
          else
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    registration_ = g_dbus_connection_register_object(bus_.peer, "/org/a11y/bus", node->interfaces[0],
                                                      &vtable, &standin_, nullptr, &err);
    g_dbus_node_info_unref(node);
    ASSERT_NE(registration_, 0u) << (err ? err->message : "");
    GVariant* owned = g_dbus_connection_call_sync(
        bus_.peer, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.a11y.Bus", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        &err);
    ASSERT_TRUE(owned) << (err ? err->message : "");
    g_variant_unref(owned);
  }

  void TearDown() override {
    for (auto* invocation : standin_.held)
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", ""));
    g_unsetenv("AT_SPI_BUS_ADDRESS");
    if (registration_) g_dbus_connection_unregister_object(bus_.peer, registration_);
    bus_.down();
  }

  // Runs the main context until `done` holds; false if it did not within 10 s.
  template <typename Done>
  bool run_until(Done done) {
    gint64 deadline = g_get_monotonic_time() + gint64{10} * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
    return done();
  }

  // A call the program's connection sends after the question: the bus keeps one sender's
  // messages in order, so once it arrives, a question sent before it has arrived too.
  void send_marker_and_wait() {
    bool answered = false;
    g_dbus_connection_call(
        bus_.session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "Marker", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer flag) {
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          if (reply) g_variant_unref(reply);
          *static_cast<bool*>(flag) = true;
        },
        &answered);
    ASSERT_TRUE(run_until([&] { return answered; }));
  }

  test_support::PrivateBus bus_;  // the launcher is the stand-in on `peer`
  guint registration_ = 0;
  StandIn standin_;
};

TEST_F(AccessibilityBusTest, AsksTheLauncherAndGoesOnWhileItIsStillStarting) {
  // Returns although the launcher has not answered (and will not, until tear-down).
  request_accessibility_bus(bus_.session);
  send_marker_and_wait();
  EXPECT_EQ(standin_.calls, (std::vector<std::string>{"GetAddress", "Marker"}));
  EXPECT_EQ(standin_.held.size(), 1u);
}

TEST_F(AccessibilityBusTest, AsksNobodyWhenTheEnvironmentNamesTheBus) {
  g_setenv("AT_SPI_BUS_ADDRESS", "unix:path=/run/user/1000/at-spi/bus", TRUE);
  request_accessibility_bus(bus_.session);
  send_marker_and_wait();
  EXPECT_EQ(standin_.calls, (std::vector<std::string>{"Marker"}));
}

TEST_F(AccessibilityBusTest, WithoutASessionBusThereIsNothingToAsk) {
  request_accessibility_bus(nullptr);
  send_marker_and_wait();
  EXPECT_EQ(standin_.calls, (std::vector<std::string>{"Marker"}));
}

}  // namespace
}  // namespace orvalin::shell
