#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "VelmoraDomain/base/Redacted.h"

namespace velmora {

// The result of reading one keychain item: its value, or a status code
// (never success).
class KeychainCopyResult {
public:
    static KeychainCopyResult data(std::string value) { return KeychainCopyResult(Value{std::move(value)}); }
    static KeychainCopyResult status(std::int32_t code) { return KeychainCopyResult(code); }

    bool hasData() const { return std::holds_alternative<Value>(content_); }
    // Only when hasData().
    const std::string& value() const { return std::get<Value>(content_).bytes; }
    // Only when !hasData().
    std::int32_t statusCode() const { return std::get<std::int32_t>(content_); }

    bool operator==(const KeychainCopyResult&) const = default;

private:
    struct Value {
        std::string bytes;
        bool operator==(const Value&) const = default;
    };
    explicit KeychainCopyResult(std::variant<Value, std::int32_t> content) : content_(std::move(content)) {}
    std::variant<Value, std::int32_t> content_;
};

VELMORA_REDACTED(KeychainCopyResult)

}  // namespace velmora
