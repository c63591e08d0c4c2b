#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "VelmoraDomain/send/SendDraft.h"
#include "VelmoraDomain/send/SendFailure.h"
#include "VelmoraDomain/send/SendItem.h"
#include "VelmoraDomain/send/SendStatus.h"

namespace velmora {

// What one row of the outbox sheet says about its item, kept apart from GTK
// so that the sentences and the offered actions can be checked on their own.
// `hostname` is the signed-in computer's host, which names it in the texts.
class SendItemRowContent {
public:
    // The palette colour of the status line.
    enum class Tone { secondaryInk, positive, negative };

    struct StatusLine {
        std::string text;
        Tone tone;

        StatusLine(std::string text, Tone tone) : text(std::move(text)), tone(tone) {}
        bool operator==(const StatusLine&) const = default;
    };

    static StatusLine statusLine(const SendItem& item, bool isSending, const std::string& hostname);
    // Whether "Try again" is offered: for the statuses that a new send can
    // change.
    static bool canRetry(const SendStatus& status);
    // Whether the row offers its actions at all ("Remove", and "Try again"
    // when canRetry): not while it is being sent, not once received.
    static bool offersActions(const SendItem& item, bool isSending);
    // The sentence for a failure; every one but `damaged` says that the item
    // is still on this device.
    static std::string explanation(const SendFailure& failure, const SendDraft& draft, const std::string& hostname);

    // A symbolic icon of the desktop's theme for the draft's kind.
    static std::string_view iconName(SendDraft::Kind kind);
    // The draft's size as file managers write it.
    static std::string sizeText(std::int64_t bytes);
};

std::ostream& operator<<(std::ostream& out, const SendItemRowContent::StatusLine& line);

}  // namespace velmora
