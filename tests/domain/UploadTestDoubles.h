#pragma once

// Stand-ins for the sender's collaborators: a file-upload transport that
// answers each kind of device API request from its own script, a device
// access that hands out tokens and replaces them when asked, and a pause that
// only records. All three write into one event log, so a test can read the
// exact sequence of what a send did.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/EventLog.h"
#include "VelmoraDomain/session/DeviceAccessProviding.h"
#include "VelmoraDomain/send/FileUploadTransport.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora::uploaddoubles {

inline const WebOrigin& computer() {
    static const WebOrigin origin = *WebOrigin::parse("https://computer.example.test:8443");
    return origin;
}
inline const WebOrigin& control() {
    static const WebOrigin origin = *WebOrigin::parse("https://control.example.test");
    return origin;
}
inline std::string uploadsURL() { return computer().text() + "/_system/device/uploads"; }
inline std::string slotURL(const std::string& phone = "p1", const std::string& slot = "s1") {
    return uploadsURL() + "/" + phone + "/" + slot;
}

using TransportAnswer = std::expected<HTTPResponse, TransportFailure>;

inline TransportAnswer json(int status, const nlohmann::json& body) {
    return HTTPResponse(status, {{"Content-Type", "application/json"}}, body.dump());
}
inline TransportAnswer state(const std::string& name, nlohmann::json extra = nlohmann::json::object()) {
    extra["state"] = name;
    return json(200, extra);
}
inline TransportAnswer pendingWithSlot(const std::string& uri = slotURL(), const std::string& token = "slot-token") {
    return state("pending", {{"upload", {{"uri", uri}, {"token", token}}}});
}
inline TransportAnswer refusal(int status, const std::string& code = {}, const std::string& description = {}) {
    nlohmann::json body = nlohmann::json::object();
    if (!code.empty()) body["error"] = code;
    if (!description.empty()) body["error_description"] = description;
    return json(status, body);
}
inline TransportAnswer noConnection() { return std::unexpected(TransportFailure::cannotConnect); }

// Answers each kind of request from its own queue, then from that kind's
// default; an unscripted request fails as a transport failure and shows in
// the log as "unscripted". Uploads record the bytes the transport would
// have streamed.
class ScriptedUploadTransport final : public FileUploadTransport {
public:
    enum class Kind { configuration, slot, upload, state, cancel, other };

    struct Recorded {
        Kind kind;
        HTTPRequest request;
        std::optional<std::string> fileBytes;
    };

    explicit ScriptedUploadTransport(std::shared_ptr<EventLog> log = std::make_shared<EventLog>())
        : log_(std::move(log)) {}

    // Called after each request has taken its answer (for example to stop a send).
    std::function<void(Kind)> onRequest;

    void script(Kind kind, TransportAnswer answer, int times = 1) {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < times; ++i) queues_[kind].push_back(answer);
    }
    void setDefault(Kind kind, TransportAnswer answer) {
        std::lock_guard lock(mutex_);
        defaults_.insert_or_assign(kind, std::move(answer));
    }
    std::vector<Recorded> requests() const {
        std::lock_guard lock(mutex_);
        return recorded_;
    }
    std::vector<Recorded> requests(Kind kind) const {
        std::vector<Recorded> matching;
        for (auto& request : requests())
            if (request.kind == kind) matching.push_back(request);
        return matching;
    }
    const std::shared_ptr<EventLog>& log() const { return log_; }

    TransportAnswer data(const HTTPRequest& request, std::stop_token stop) override {
        return answer(classify(request), request, std::nullopt, stop);
    }
    TransportAnswer upload(const HTTPRequest& request, const std::filesystem::path& file,
                           std::stop_token stop) override {
        // Read as the live transport would: the path is opened afresh.
        std::optional<std::string> bytes;
        if (std::ifstream in(file, std::ios::binary); in) bytes = std::string(std::istreambuf_iterator<char>(in), {});
        return answer(Kind::upload, request, bytes, stop);
    }

    static std::string name(Kind kind) {
        switch (kind) {
            case Kind::configuration: return "configuration";
            case Kind::slot: return "slot";
            case Kind::upload: return "upload";
            case Kind::state: return "state";
            case Kind::cancel: return "cancel";
            case Kind::other: return "other";
        }
        return "other";
    }

private:
    static Kind classify(const HTTPRequest& request) {
        const std::string& path = request.url.path();
        if (path == "/_system/device/configuration") return Kind::configuration;
        if (path != "/_system/device/uploads") return Kind::other;
        if (request.method == "POST") return Kind::slot;
        if (request.method == "GET") return Kind::state;
        if (request.method == "DELETE") return Kind::cancel;
        return Kind::other;
    }

    TransportAnswer answer(Kind kind, const HTTPRequest& request, std::optional<std::string> bytes,
                           std::stop_token stop) {
        std::optional<TransportAnswer> found;
        {
            std::lock_guard lock(mutex_);
            recorded_.push_back({kind, request, std::move(bytes)});
            if (stop.stop_requested()) {
                log_->add(name(kind) + " (stopped)");
                return std::unexpected(TransportFailure::cancelled);
            }
            auto& queue = queues_[kind];
            if (!queue.empty()) {
                found = std::move(queue.front());
                queue.pop_front();
            } else if (auto fallback = defaults_.find(kind); fallback != defaults_.end()) {
                found = fallback->second;
            }
        }
        log_->add(found ? name(kind) : "unscripted " + name(kind));
        if (onRequest) onRequest(kind);
        return found ? *found : TransportAnswer(std::unexpected(TransportFailure::other));
    }

    std::shared_ptr<EventLog> log_;
    mutable std::mutex mutex_;
    std::map<Kind, std::deque<TransportAnswer>> queues_;
    std::map<Kind, TransportAnswer> defaults_;
    std::vector<Recorded> recorded_;
};

// Hands out "token-1"; asked to replace the current token, moves on to the
// next one ("token-2", ...). Scripted results come first. Logs "access" or
// "access replacing <token>".
class FakeDeviceAccess final : public DeviceAccessProviding {
public:
    explicit FakeDeviceAccess(std::shared_ptr<EventLog> log, WebOrigin computer = uploaddoubles::computer())
        : log_(std::move(log)), computer_(std::move(computer)) {}

    DeviceAccess deviceAccess(const std::optional<std::string>& replacing) override {
        std::lock_guard lock(mutex_);
        log_->add(replacing ? "access replacing " + *replacing : "access");
        if (!scripted_.empty()) {
            auto result = scripted_.front();
            scripted_.pop_front();
            return result;
        }
        if (replacing && *replacing == current()) ++generation_;
        return DeviceAccess::available(computer_, current());
    }

    void script(DeviceAccess result) {
        std::lock_guard lock(mutex_);
        scripted_.push_back(std::move(result));
    }

private:
    std::string current() const { return "token-" + std::to_string(generation_); }

    std::shared_ptr<EventLog> log_;
    WebOrigin computer_;
    std::mutex mutex_;
    std::deque<DeviceAccess> scripted_;
    int generation_ = 1;
};

// Records each pause as "pause <ms>" and returns at once.
inline std::function<void(std::chrono::milliseconds, std::stop_token)> recordingPause(std::shared_ptr<EventLog> log) {
    return [log = std::move(log)](std::chrono::milliseconds duration, std::stop_token) {
        log->add("pause " + std::to_string(duration.count()));
    };
}

}  // namespace velmora::uploaddoubles
