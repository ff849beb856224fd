#pragma once
// Starting the session's accessibility bus early, without waiting for it.
#include <gio/gio.h>

namespace orvalin::shell {

// Asks the session bus for the accessibility bus's address and returns at once; the answer
// is dropped. The web engine asks the same question, and waits for the answer on the window
// thread, when the first page loads. In a session where nothing has asked yet, the session
// bus starts the accessibility launcher to answer it, and the window thread stood still for
// that launch (50-200 ms at start-up). Asked at launch, the launcher starts while the rest
// of start-up runs, and the engine's question finds it running. Nothing is asked when
// AT_SPI_BUS_ADDRESS names the bus already: the engine takes that and asks nobody.
void request_accessibility_bus(GDBusConnection* session);

}  // namespace orvalin::shell
