/*
 * Plays back prepared answers to HTTP requests and keeps what was asked. The enqueue helpers all
 * end in one queue of responders, and both data() and upload() go through answer(), which records
 * the request and takes the front responder. One mutex guards the queue, the records and the
 * counter, and the accessors return copies, so a test can read them while other threads send.
 */
#pragma once

#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VelmoraDomain/send/FileUploadTransport.h"

namespace velmora {

// A transport that records every request and answers each from a script,
// in order. A request beyond the script fails with TransportFailure::other
// and is counted in unscripted(). Safe from any thread.
class ScriptedTransport final : public FileUploadTransport {
public:
    using Result = std::expected<HTTPResponse, TransportFailure>;
    using Responder = std::function<Result(const HTTPRequest&)>;

    void enqueue(Responder responder) {
        std::lock_guard lock(mutex_);
        script_.push_back(std::move(responder));
    }
    void enqueue(Result result) {
        // A fixed result becomes a responder that ignores its request, so the queue holds a single
        // kind of entry.
        enqueue([result = std::move(result)](const HTTPRequest&) { return result; });
    }
    void enqueueStatus(int status, std::string body = {}, HTTPHeaders headers = {}) {
        enqueue(Result(HTTPResponse(status, std::move(headers), std::move(body))));
    }
    void enqueueJSON(int status, const nlohmann::json& body) {
        enqueueStatus(status, body.dump(), {{"Content-Type", "application/json"}});
    }
    void enqueueFailure(TransportFailure failure) { enqueue(Result(std::unexpected(failure))); }

    // The stop token is ignored: a cancelled request is still recorded and still uses up an
    // answer.
    std::expected<HTTPResponse, TransportFailure> data(const HTTPRequest& request, std::stop_token) override {
        return answer(request, std::nullopt);
    }
    std::expected<HTTPResponse, TransportFailure> upload(const HTTPRequest& request, const std::filesystem::path& file,
                                                         std::stop_token) override {
        return answer(request, file);
    }

    std::vector<HTTPRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The file of each request: empty for data(), the path for upload().
    std::vector<std::optional<std::filesystem::path>> files() const {
        std::lock_guard lock(mutex_);
        return files_;
    }
    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return script_.size();
    }
    std::size_t unscripted() const {
        std::lock_guard lock(mutex_);
        return unscripted_;
    }

private:
    // With one answer queued and two requests sent, the second fails, requests() and files() hold
    // two entries each, pending() is 0 and unscripted() is 1.
    Result answer(const HTTPRequest& request, std::optional<std::filesystem::path> file) {
        Responder responder;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            // Pushed under the same lock as the request, so equal indexes in both lists belong
            // together.
            files_.push_back(std::move(file));
            if (script_.empty()) {
                ++unscripted_;
                return std::unexpected(TransportFailure::other);
            }
            responder = std::move(script_.front());
            script_.pop_front();
        }
        // Called after the lock is released, because a responder may block or call back into this
        // transport, and the mutex is not recursive.
        return responder(request);
    }

    mutable std::mutex mutex_;
    std::deque<Responder> script_;
    std::vector<HTTPRequest> requests_;
    std::vector<std::optional<std::filesystem::path>> files_;
    std::size_t unscripted_ = 0;
};

}  // namespace velmora
