#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/RecordedRequest.h"

namespace velmora {

// What a test server answers to one request.
struct FakeAnswer {
    int status = 200;
    HeaderList headers;  // "Content-Length" is written by the server
    std::string body;
    // Held back this long before answering (at most ten seconds; cut short
    // when the server stops).
    std::chrono::milliseconds delay{0};
    // Close the connection instead of answering: a transport failure.
    bool dropConnection = false;
    // The body goes out in pieces ending at these offsets (ascending, the
    // last one the body's size), `pieceGap` apart, after a "Content-Length"
    // of the whole: a slow or stalling link. Empty: all at once.
    std::vector<std::size_t> pieceEnds{};
    std::chrono::milliseconds pieceGap{0};

    static FakeAnswer json(int status, const nlohmann::json& body) {
        return FakeAnswer{status, {{"Content-Type", "application/json"}}, body.dump()};
    }
    // `text` as it stands in a page of HTML: its markup characters escaped.
    static std::string htmlEscaped(std::string_view text) {
        std::string out;
        for (char c : text) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&#39;"; break;
                default: out += c;
            }
        }
        return out;
    }
    static FakeAnswer text(int status, std::string body, std::string contentType = "text/plain; charset=utf-8") {
        return FakeAnswer{status, {{"Content-Type", std::move(contentType)}}, std::move(body)};
    }
    static FakeAnswer empty(int status) { return FakeAnswer{status, {}, {}}; }
    static FakeAnswer dropped() {
        FakeAnswer answer;
        answer.dropConnection = true;
        return answer;
    }
    // A refusal in the shape of an OAuth error body.
    static FakeAnswer error(int status, const std::string& code, const std::string& description = {}) {
        nlohmann::json body{{"error", code}};
        if (!description.empty()) body["error_description"] = description;
        return json(status, body);
    }

    FakeAnswer& withHeader(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    FakeAnswer& after(std::chrono::milliseconds wait) {
        delay = wait;
        return *this;
    }
    // The body in `count` pieces of about one size, `gap` apart.
    FakeAnswer& inPieces(std::size_t count, std::chrono::milliseconds gap) {
        pieceEnds.clear();
        for (std::size_t piece = 1; piece <= count; ++piece) pieceEnds.push_back(body.size() * piece / count);
        pieceGap = gap;
        return *this;
    }
    // The body's first `sent` bytes at once, the rest only after `hold`.
    FakeAnswer& heldAfter(std::size_t sent, std::chrono::milliseconds hold) {
        pieceEnds = {std::min(sent, body.size()), body.size()};
        pieceGap = hold;
        return *this;
    }
};

using FakeResponder = std::function<FakeAnswer(const RecordedRequest&)>;

}  // namespace velmora
