#pragma once

#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

namespace velmora {

// Writes one chunk at a time to an open file on a thread of its own, so that
// the caller can read or hash the next bytes meanwhile. The caller keeps the
// chunk's bytes unchanged until wait() has returned.
class BackgroundFileWriter {
public:
    explicit BackgroundFileWriter(int descriptor);
    // Waits for the chunk under way, then ends the thread.
    ~BackgroundFileWriter();
    BackgroundFileWriter(const BackgroundFileWriter&) = delete;
    BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

    // Starts writing `bytes`; only after wait() when a chunk is under way.
    void start(std::string_view bytes);
    // Waits until the chunk under way, if any, is written; false once any
    // write has failed.
    bool wait();

private:
    void run();

    const int descriptor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string_view chunk_;
    bool busy_ = false;
    bool failed_ = false;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace velmora
