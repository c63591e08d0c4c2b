#pragma once

#include <atomic>
#include <thread>

namespace velmora {

// Watches this process's resident memory (VmRSS) from a thread of its own
// until stopped, keeping the highest value seen. Reads /proc/self/status.
class ResidentMemoryWatch {
public:
    ResidentMemoryWatch();
    ~ResidentMemoryWatch();
    ResidentMemoryWatch(const ResidentMemoryWatch&) = delete;
    ResidentMemoryWatch& operator=(const ResidentMemoryWatch&) = delete;

    // Stops watching; returns the highest resident size seen, in KiB.
    long stop();
    long baselineKiB() const { return baseline_; }

    // VmRSS now, in KiB; 0 when it cannot be read.
    static long residentKiB();

private:
    long baseline_ = 0;
    std::atomic<long> peak_{0};
    std::atomic<bool> running_{true};
    std::thread thread_;
};

}  // namespace velmora
