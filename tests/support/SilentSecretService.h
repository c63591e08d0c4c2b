#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include <gio/gio.h>

namespace velmora {

// A Secret Service that hangs: it takes the name org.freedesktop.secrets on
// the session bus, on a connection of its own, and drops every method call
// sent to it unanswered, so callers wait as long as they are willing to.
// Make it before anything in the process has used the keyring, or the real
// one (started by the bus on first use) holds the name. Gives the name back
// when destroyed.
class SilentSecretService {
public:
    SilentSecretService();
    ~SilentSecretService();
    SilentSecretService(const SilentSecretService&) = delete;
    SilentSecretService& operator=(const SilentSecretService&) = delete;

    // Whether it holds the name.
    bool ownsName() const { return ownsName_; }
    // Method calls it has dropped so far.
    std::size_t callsDropped() const { return dropped_->load(); }

private:
    using Count = std::atomic<std::size_t>;
    static GDBusMessage* drop(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer count);

    GDBusConnection* connection_ = nullptr;
    guint filter_ = 0;
    bool ownsName_ = false;
    // Shared with the filter, which runs on the bus thread and may outlast
    // this object by a moment.
    std::shared_ptr<Count> dropped_ = std::make_shared<Count>(0);
};

}  // namespace velmora
