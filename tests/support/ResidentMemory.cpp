/*
 * Takes a baseline, then samples about every 2 ms on a background thread until stop clears a flag
 * and joins it, so a spike that falls between two samples is missed.
 */
#include "tests/support/ResidentMemory.h"

#include <chrono>
#include <fstream>
#include <string>

namespace velmora {

long ResidentMemoryWatch::residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

ResidentMemoryWatch::ResidentMemoryWatch() : baseline_(residentKiB()), peak_(baseline_) {
    thread_ = std::thread([this] {
        while (running_.load()) {
            long now = residentKiB();
            long seen = peak_.load();
            while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

ResidentMemoryWatch::~ResidentMemoryWatch() { stop(); }

long ResidentMemoryWatch::stop() {
    running_.store(false);
    // After the first stop the thread is no longer joinable, so the destructor can call this
    // again.
    if (thread_.joinable()) thread_.join();
    return peak_.load();
}

}  // namespace velmora
