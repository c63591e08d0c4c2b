/*
 * One worker thread and its caller pass a chunk back and forth through busy_, under one mutex and
 * one condition variable. start() sets the flag, run() writes with the lock released and then
 * clears it, and wait() blocks until that happens. A failed write is remembered for good, so later
 * chunks are skipped.
 */
#include "VelmoraDomain/send/BackgroundFileWriter.h"

#include "VelmoraDomain/send/SendFileSystem.h"

namespace velmora {

// thread_ is declared last, so the mutex, condition variable and flags exist before run() touches
// them.
BackgroundFileWriter::BackgroundFileWriter(int descriptor) : descriptor_(descriptor), thread_([this] { run(); }) {}

BackgroundFileWriter::~BackgroundFileWriter() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundFileWriter::start(std::string_view bytes) {
    {
        std::lock_guard lock(mutex_);
        chunk_ = bytes;
        busy_ = true;
    }
    changed_.notify_all();
}

bool BackgroundFileWriter::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    return !failed_;
}

void BackgroundFileWriter::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return busy_ || ending_; });
        if (!busy_) return;
        const std::string_view chunk = chunk_;
        const bool skip = failed_;
        lock.unlock();
        const bool written = skip || sendfiles::writeAll(descriptor_, chunk);
        lock.lock();
        if (!written) failed_ = true;
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace velmora
