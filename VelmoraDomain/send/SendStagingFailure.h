#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

namespace velmora {

// Why a shared item could not be staged or saved.
class SendStagingFailure {
public:
    enum class Case { tooLarge, nothingToSend, empty, unreadable, full, unwritable };

    // Carries the destination's limit, not the item's size.
    static SendStagingFailure tooLarge(std::int64_t maxBytes) { return SendStagingFailure(Case::tooLarge, maxBytes); }
    static SendStagingFailure nothingToSend() { return SendStagingFailure(Case::nothingToSend, 0); }
    static SendStagingFailure empty() { return SendStagingFailure(Case::empty, 0); }
    static SendStagingFailure unreadable() { return SendStagingFailure(Case::unreadable, 0); }
    static SendStagingFailure full() { return SendStagingFailure(Case::full, 0); }
    static SendStagingFailure unwritable() { return SendStagingFailure(Case::unwritable, 0); }

    Case kind() const { return kind_; }
    // The limit of `tooLarge`; 0 for the other cases.
    std::int64_t maxBytes() const { return maxBytes_; }

    bool operator==(const SendStagingFailure&) const = default;

private:
    SendStagingFailure(Case kind, std::int64_t maxBytes) : kind_(kind), maxBytes_(maxBytes) {}

    Case kind_;
    std::int64_t maxBytes_;
};

std::string_view toText(SendStagingFailure::Case kind);
std::ostream& operator<<(std::ostream& out, const SendStagingFailure& failure);

}  // namespace velmora
