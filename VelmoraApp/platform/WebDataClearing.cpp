#include "VelmoraApp/platform/WebDataClearing.h"

#include <memory>

#include "VelmoraApp/runtime/LifetimeToken.h"
#include "VelmoraApp/runtime/MainLoopTask.h"

namespace velmora {

void WebDataClearing::operator()(std::move_only_function<void()> done) const {
    auto rest = [defaults = defaults_, downloads = downloads_, done = std::move(done)]() mutable {
        defaults.remove(agentHostKey);
        // A large folder takes a while to delete: not on the main thread.
        static const LifetimeToken always;
        MainLoopTask::start(
            always.watch(), [downloads](std::stop_token) { downloads.removeAll(); },
            [done = std::move(done)]() mutable {
                if (done) {
                    done();
                }
            });
    };
    removeWebsiteData_(std::move(rest));
}

}  // namespace velmora
