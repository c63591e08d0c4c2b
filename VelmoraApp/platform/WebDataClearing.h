#pragma once

#include <functional>

#include "VelmoraApp/platform/UserDefaults.h"
#include "VelmoraDomain/web/DownloadFolder.h"

namespace velmora {

// Forgets what web pages and downloads left behind: all website data of the
// default web session, the "agent-host" setting and the temporary downloads
// folder, in that order, each step finished before the next. Touches neither
// the keyring, nor the outbox, nor web sessions of their own (the sheets').
// A copyable value; call it on the main thread.
class WebDataClearing {
public:
    static constexpr const char* agentHostKey = "agent-host";

    // Removes all website data of the default web session; `done` runs once
    // from the main loop when the store has finished.
    using RemoveWebsiteData = std::function<void(std::move_only_function<void()> done)>;

    WebDataClearing(RemoveWebsiteData removeWebsiteData, UserDefaults defaults, DownloadFolder downloads)
        : removeWebsiteData_(std::move(removeWebsiteData)),
          defaults_(std::move(defaults)),
          downloads_(std::move(downloads)) {}

    // `done` runs once from the main loop, never inside this call, after the
    // last step. Nothing can fail: every step ignores its errors.
    void operator()(std::move_only_function<void()> done) const;

private:
    RemoveWebsiteData removeWebsiteData_;
    UserDefaults defaults_;
    DownloadFolder downloads_;
};

}  // namespace velmora
