#pragma once

#include <memory>

#include "VelmoraDomain/session/OwnerSessionProviding.h"

namespace velmora {

// What every owner web page asks for a web-session ticket before it opens a
// page: the application's one owner session. Its calls block; pages make
// them on worker threads.
struct WebSessionOpener {
    std::shared_ptr<OwnerSessionProviding> session;

    explicit WebSessionOpener(std::shared_ptr<OwnerSessionProviding> session) : session(std::move(session)) {}
};

}  // namespace velmora
