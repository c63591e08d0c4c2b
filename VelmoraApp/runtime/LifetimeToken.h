#pragma once

#include <memory>

namespace velmora {

// Lets work that finishes later find out whether its owner still exists.
// The owner keeps a LifetimeToken as a member; work captures a Watch. Both
// the owner's destruction and the check happen on the main thread, so a
// Watch that reports alive() stays valid for the rest of that main-loop job.
class LifetimeToken {
public:
    class Watch {
    public:
        Watch() = default;  // watches nothing: never alive
        bool alive() const { return !token_.expired(); }

    private:
        friend class LifetimeToken;
        explicit Watch(std::weak_ptr<const char> token) : token_(std::move(token)) {}
        std::weak_ptr<const char> token_;
    };

    LifetimeToken() : token_(std::make_shared<const char>('\0')) {}
    LifetimeToken(const LifetimeToken&) = delete;
    LifetimeToken& operator=(const LifetimeToken&) = delete;

    Watch watch() const { return Watch(token_); }

private:
    std::shared_ptr<const char> token_;
};

}  // namespace velmora
