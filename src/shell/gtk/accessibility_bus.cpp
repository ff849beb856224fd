#include "shell/gtk/accessibility_bus.hpp"

namespace orvalin::shell {

void request_accessibility_bus(GDBusConnection* session) {
  const char* known = g_getenv("AT_SPI_BUS_ADDRESS");
  if (!session || (known && *known)) return;
  // The pending call holds the connection until its answer (or error) arrives.
  g_dbus_connection_call(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        // Only the launcher's start mattered: a session without one is fine.
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply) g_variant_unref(reply);
      },
      nullptr);
}

}  // namespace orvalin::shell
