#include "VelmoraDomain/base/NewFileMode.h"

#include <sys/stat.h>

#include <atomic>

namespace velmora {
namespace {

// The umask the process started with, kept by the first restrict().
std::atomic<int> startingMask{-1};

void keep(int mask) {
    int unknown = -1;
    startingMask.compare_exchange_strong(unknown, mask);
}

}  // namespace

void NewFileMode::restrict() {
    keep(static_cast<int>(::umask(077)));
}

void NewFileMode::restrictAs(unsigned programsStartingUmask) {
    ::umask(077);
    keep(static_cast<int>(programsStartingUmask & 0777u));
}

std::optional<unsigned> NewFileMode::startingUmask() {
    const int mask = startingMask.load();
    if (mask < 0) return std::nullopt;
    return static_cast<unsigned>(mask);
}

unsigned NewFileMode::personsFileMode() {
    int mask = startingMask.load();
    if (mask < 0) {
        // Never restricted: the current umask is still the person's.
        mask = static_cast<int>(::umask(077));
        ::umask(static_cast<mode_t>(mask));
    }
    return 0666u & ~static_cast<unsigned>(mask);
}

}  // namespace velmora
