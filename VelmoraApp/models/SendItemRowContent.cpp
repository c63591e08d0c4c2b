/*
 * Produces the words, tone and icon of one outbox row and decides which actions it offers. The
 * status line comes from the item's stored status unless it is being sent now, and failures are
 * passed on to explanation for their sentence. Whether a retry makes sense is judged separately
 * from the same status, so wording and retry rule have to be kept in step. Nothing is stored here,
 * so a row is brought up to date by calling these functions again.
 */
#include "VelmoraApp/models/SendItemRowContent.h"

#include "VelmoraDomain/base/WebOrigin.h"
#include "VelmoraDomain/base/ByteCountText.h"

namespace velmora {

namespace {

// Closing sentence for the explanations; the damaged one goes without it, because its saved copy
// cannot be read.
constexpr std::string_view still = "Still on this device.";

// The computer's own words, ending where our sentence adds its period.
std::string withoutFinalPeriod(std::string message) {
    // One period at most is removed: "Disk full." becomes "Disk full" and "Wait..." becomes
    // "Wait..". The empty test comes first because back() on an empty string is undefined.
    if (!message.empty() && message.back() == '.') {
        message.pop_back();
    }
    return message;
}

std::string thingName(const std::string& id) {
    // Completes "it already has": an empty id gives "a Thing", the id abc gives "the Thing abc".
    return id.empty() ? std::string("a Thing") : "the Thing " + id;
}

std::string savedFor(const SendDraft& draft) {
    // An origin is shortened to its host; a destination that does not parse is shown as stored, so
    // the sentence still names something.
    if (const auto origin = WebOrigin::parse(draft.destination)) {
        return origin->host();
    }
    return draft.destination;
}

}  // namespace

SendItemRowContent::StatusLine SendItemRowContent::statusLine(const SendItem& item, bool isSending,
                                                              const std::string& hostname) {
    // Comes before the stored status, so an item that failed earlier and is being sent again does
    // not show its old failure.
    if (isSending) {
        return StatusLine("Sending to " + hostname + "\u2026", Tone::secondaryInk);
    }
    switch (item.status.kind()) {
        case SendStatus::Case::saved:
            return StatusLine("Saved on this device. Not sent yet.", Tone::secondaryInk);
        case SendStatus::Case::importing:
            return StatusLine(hostname + " has the file and is still adding it.", Tone::secondaryInk);
        case SendStatus::Case::received: {
            // Relies on a received status carrying its thing; only the name may be absent. With
            // host studio and name Notes the line reads "Received by studio as Notes. It is a
            // private Thing."
            const SentThing& thing = *item.status.thing();
            std::string text = "Received by " + hostname;
            if (thing.name) {
                text += " as " + *thing.name;
            }
            return StatusLine(text + ". It is a private Thing.", Tone::positive);
        }
        case SendStatus::Case::failed:
            return StatusLine(explanation(*item.status.failure(), item.draft, hostname), Tone::negative);
    }
    // Reached only by a value outside the cases above. The switch has no default, which lets
    // compilers warn when a new status is not handled.
    return StatusLine("Saved on this device. Not sent yet.", Tone::secondaryInk);
}

bool SendItemRowContent::canRetry(const SendStatus& status) {
    switch (status.kind()) {
        // An import under way can be retried although nothing has failed, while an item that is
        // merely saved cannot.
        case SendStatus::Case::importing:
            return true;
        case SendStatus::Case::saved:
        case SendStatus::Case::received:
            return false;
        case SendStatus::Case::failed:
            break;
    }
    // Only a failed status gets this far, so its failure can be read.
    switch (status.failure()->kind()) {
        case SendFailure::Case::refused:
        case SendFailure::Case::unreachable:
        case SendFailure::Case::busy:
        case SendFailure::Case::signedOut:
        case SendFailure::Case::keyringFailed:
        case SendFailure::Case::unsupported:
        case SendFailure::Case::unconfirmed:
            // For these the saved copy can still be sent later, for example once the computer
            // answers or the owner has signed in.
            return true;
        case SendFailure::Case::notImported:
        case SendFailure::Case::alreadyThere:
        case SendFailure::Case::otherComputer:
        case SendFailure::Case::damaged:
            // Sending the same copy again would not help: it was turned down, is there already,
            // belongs to another computer or cannot be read.
            return false;
    }
    return false;
}

bool SendItemRowContent::offersActions(const SendItem& item, bool isSending) {
    // Broader than canRetry: a damaged item has actions but no retry, so true here does not mean
    // that it can be sent again.
    return !isSending && !item.isReceived();
}

std::string SendItemRowContent::explanation(const SendFailure& failure, const SendDraft& draft,
                                            const std::string& hostname) {
    const std::string stillHere(still);
    switch (failure.kind()) {
        case SendFailure::Case::refused:
            // With host studio and message "Disk full." this gives "Not sent. studio said: Disk
            // full. Still on this device."
            return "Not sent. " + hostname + " said: " + withoutFinalPeriod(failure.text()) + ". " + stillHere;
        case SendFailure::Case::notImported:
            return hostname + " took this and did not add it. It said: " + withoutFinalPeriod(failure.text()) + ". " +
                   stillHere + " Share it again to send a new copy.";
        case SendFailure::Case::alreadyThere:
            // Here the failure's text is a Thing's id, not a message, so it goes through thingName
            // instead of losing a period.
            return hostname + " was sent this again and did not add it: it already has " + thingName(failure.text()) +
                   ", most likely from the first time, and left it as it is. "
                   "Look at it on your computer, then remove this. Still on this device.";
        case SendFailure::Case::unreachable:
            // This and the busy text promise a new attempt on opening, so they must change along
            // with that behaviour.
            return hostname + " did not answer. " + stillHere + " Velmora tries again when you open it.";
        case SendFailure::Case::busy:
            return hostname + " is busy. " + stillHere + " Velmora tries again when you open it.";
        case SendFailure::Case::signedOut:
            return "This device is signed out of " + hostname + ". " + stillHere + " Sign in to send it.";
        case SendFailure::Case::keyringFailed:
            return "Not sent: Velmora could not save your sign-in to your keyring. " + stillHere +
                   " Sign in to send it.";
        case SendFailure::Case::unsupported:
            return hostname + " cannot take files from this device yet. " + stillHere +
                   " Open your computer in a browser to add files there.";
        case SendFailure::Case::otherComputer:
            // Names the draft's own destination, because hostname is the computer signed in to
            // now.
            return "Saved for " + savedFor(draft) + ", not the computer you are signed in to. " + stillHere;
        case SendFailure::Case::damaged:
            return "The copy saved on this device can no longer be read. Share it again.";
        case SendFailure::Case::unconfirmed:
            // The item may have arrived already, so canRetry allows another attempt but the text
            // asks the owner to look first.
            return "Sent before this device was last approved, so " + hostname +
                   " cannot say whether it arrived. Look on your computer before trying again. Still on this device.";
    }
    return stillHere;
}

std::string_view SendItemRowContent::iconName(SendDraft::Kind kind) {
    switch (kind) {
        case SendDraft::Kind::file:
            return "text-x-generic-symbolic";
        case SendDraft::Kind::photo:
            return "image-x-generic-symbolic";
        case SendDraft::Kind::text:
            return "format-justify-left-symbolic";
        case SendDraft::Kind::link:
            return "insert-link-symbolic";
    }
    // A kind outside the enumerators is drawn as a plain file, so a row always has an icon.
    return "text-x-generic-symbolic";
}

std::string SendItemRowContent::sizeText(std::int64_t bytes) {
    return byteCountText(bytes);
}

std::ostream& operator<<(std::ostream& out, const SendItemRowContent::StatusLine& line) {
    const char* tone = line.tone == SendItemRowContent::Tone::positive   ? "positive"
                       : line.tone == SendItemRowContent::Tone::negative ? "negative"
                                                                         : "secondaryInk";
    return out << '"' << line.text << "\" (" << tone << ')';
}

}  // namespace velmora
