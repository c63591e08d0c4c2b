#pragma once

#include <string_view>

namespace velmora {

// Why the outbox refused a new item or a scratch file.
enum class SendOutboxFailure {
    full,        // already holds its capacity of items not yet received
    unwritable,  // a file operation failed
};

std::string_view toText(SendOutboxFailure failure);

}  // namespace velmora
