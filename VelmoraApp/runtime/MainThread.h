#pragma once

#include <source_location>

namespace velmora {

// The main thread is the one that owns the default GLib main context: the
// GTK main thread while the application runs, or a test while it pumps the
// loop.
bool isMainThread();

// Domain calls block (network, keyring, disk). One made on the main thread
// freezes every window, so code that makes them states where it may run:
// debug builds abort with the caller's location when this is reached on the
// main thread; release builds do nothing.
void assertNotMainThread(std::source_location where = std::source_location::current());

}  // namespace velmora
