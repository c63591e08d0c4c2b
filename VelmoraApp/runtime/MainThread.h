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

// The other way round: GTK and WebKit objects are made, used and released on
// the main thread only (WebKit may abort at random when one is released
// elsewhere, as when a worker held the last reference). Their wrappers say
// so where they release one: debug builds abort with the caller's location
// when this is reached on another thread; release builds do nothing. While
// no thread iterates the loop (before it runs, after it has quit, between a
// test's pumps) the process's first thread counts as the main thread.
void assertOnMainThread(std::source_location where = std::source_location::current());

}  // namespace velmora
