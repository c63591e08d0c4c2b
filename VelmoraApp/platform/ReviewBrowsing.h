#pragma once

#include <functional>

#include "VelmoraApp/platform/OwnerConfirmation.h"
#include "VelmoraDomain/base/Url.h"

namespace velmora {

// Shows the computer's review page for waiting clients. Main thread.
class ReviewBrowsing {
public:
    virtual ~ReviewBrowsing() = default;

    // Opens the review at `address` once the device owner has confirmed.
    // `ended` runs exactly once, from the main loop and never inside this
    // call, when the review has ended in any way (also when it never opened),
    // with the owner check's answer; the caller learns nothing more.
    virtual void open(const Url& address, std::move_only_function<void(OwnerConfirmation)> ended) = 0;
};

}  // namespace velmora
