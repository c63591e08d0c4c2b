/*
 * Checks the sentence, tone and actions an outbox row shows for an item, by running two tables of
 * cases through SendItemRowContent. The first table passes an item, a sending flag and the
 * computer's host name to statusLine and compares the result word for word. The second passes bare
 * statuses to canRetry, then wraps them in items for offersActions. Both tests build their items
 * with the same helper, so a difference in the result comes from the status, the destination or
 * the sending flag. Nothing is sent or stored, so the cases do not depend on their order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VelmoraApp/models/SendItemRowContent.h"

using namespace velmora;
using Tone = SendItemRowContent::Tone;

namespace {

// The host part of the default destination in itemWith, so the two cases with another destination
// stand out by the name they show.
const std::string host = "box.example";

// Fixes everything but status and destination. The file name notes.txt appears in no expected
// sentence: a received item is named after its Thing, not after its file.
SendItem itemWith(SendStatus status, std::string destination = "https://box.example") {
    return SendItem{SendDraft::make(std::string(32, 'a'), std::move(destination), "notes.txt", 1200,
                                    std::string(64, '0'), SendDraft::Kind::file, Date{1'700'000'000}),
                    std::move(status)};
}

TEST(SendItemRowContentTest, StatusLinesSayWhatBecameOfTheItemAndThatItIsStillHere) {
    struct Case {
        const char* name;
        SendItem item;
        // Kept apart from the status because an item being sent still carries its last outcome.
        // The first case failed as busy, yet must read as sending.
        bool sending;
        std::string text;
        Tone tone;
    };
    const std::vector<Case> cases{
        {"sending wins over any status", itemWith(SendStatus::failed(SendFailure::busy())), true,
         "Sending to box.example\u2026", Tone::secondaryInk},
        {"saved", itemWith(SendStatus::saved()), false, "Saved on this device. Not sent yet.", Tone::secondaryInk},
        {"importing", itemWith(SendStatus::importing()), false, "box.example has the file and is still adding it.",
         Tone::secondaryInk},
        {"received, named", itemWith(SendStatus::received(SentThing{"t1", "Notes"})), false,
         "Received by box.example as Notes. It is a private Thing.", Tone::positive},
        {"received, empty name still named", itemWith(SendStatus::received(SentThing{"t1", ""})), false,
         "Received by box.example as . It is a private Thing.", Tone::positive},
        {"received, no name", itemWith(SendStatus::received(SentThing{"", std::nullopt})), false,
         "Received by box.example. It is a private Thing.", Tone::positive},
        {"refused, one final period dropped", itemWith(SendStatus::failed(SendFailure::refused("Too big."))), false,
         "Not sent. box.example said: Too big. Still on this device.", Tone::negative},
        {"refused, no period", itemWith(SendStatus::failed(SendFailure::refused("Too big"))), false,
         "Not sent. box.example said: Too big. Still on this device.", Tone::negative},
        {"refused, only one of two periods dropped", itemWith(SendStatus::failed(SendFailure::refused("Wait.."))),
         false, "Not sent. box.example said: Wait.. Still on this device.", Tone::negative},
        {"refused, empty", itemWith(SendStatus::failed(SendFailure::refused(""))), false,
         "Not sent. box.example said: . Still on this device.", Tone::negative},
        {"not imported", itemWith(SendStatus::failed(SendFailure::notImported("Unknown type."))), false,
         "box.example took this and did not add it. It said: Unknown type. Still on this device. "
         "Share it again to send a new copy.",
         Tone::negative},
        {"already there, no id", itemWith(SendStatus::failed(SendFailure::alreadyThere(""))), false,
         "box.example was sent this again and did not add it: it already has a Thing, most likely from the first "
         "time, and left it as it is. Look at it on your computer, then remove this. Still on this device.",
         Tone::negative},
        {"already there, id", itemWith(SendStatus::failed(SendFailure::alreadyThere("th_42"))), false,
         "box.example was sent this again and did not add it: it already has the Thing th_42, most likely from the "
         "first time, and left it as it is. Look at it on your computer, then remove this. Still on this device.",
         Tone::negative},
        {"unreachable", itemWith(SendStatus::failed(SendFailure::unreachable())), false,
         "box.example did not answer. Still on this device. Velmora tries again when you open it.", Tone::negative},
        {"busy", itemWith(SendStatus::failed(SendFailure::busy())), false,
         "box.example is busy. Still on this device. Velmora tries again when you open it.", Tone::negative},
        {"signed out", itemWith(SendStatus::failed(SendFailure::signedOut())), false,
         "This device is signed out of box.example. Still on this device. Sign in to send it.", Tone::negative},
        {"unsupported", itemWith(SendStatus::failed(SendFailure::unsupported())), false,
         "box.example cannot take files from this device yet. Still on this device. Open your computer in a browser to add "
         "files there.",
         Tone::negative},
        {"other computer, origin", itemWith(SendStatus::failed(SendFailure::otherComputer()), "https://old.example:8443"),
         false, "Saved for old.example, not the computer you are signed in to. Still on this device.", Tone::negative},
        {"other computer, unreadable destination",
         itemWith(SendStatus::failed(SendFailure::otherComputer()), "not an origin"), false,
         "Saved for not an origin, not the computer you are signed in to. Still on this device.", Tone::negative},
        {"damaged", itemWith(SendStatus::failed(SendFailure::damaged())), false,
         "The copy saved on this device can no longer be read. Share it again.", Tone::negative},
        {"unconfirmed", itemWith(SendStatus::failed(SendFailure::unconfirmed())), false,
         "Sent before this device was last approved, so box.example cannot say whether it arrived. Look on your "
         "computer before trying again. Still on this device.",
         Tone::negative},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message; the loop goes on after a failed expectation, so
        // several rows can be reported in one run.
        SCOPED_TRACE(c.name);
        // The host argument is the same for all rows, so the lines that say "Saved for ..." must
        // take their name from the item's destination.
        EXPECT_EQ(SendItemRowContent::statusLine(c.item, c.sending, host),
                  SendItemRowContent::StatusLine(c.text, c.tone));
    }
}

// Retrying and offering actions are separate answers: a damaged item cannot be retried but still
// offers actions, since it can be removed.
TEST(SendItemRowContentTest, TryAgainOnlyWhereANewSendCanHelpAndNoActionsWhileSendingOrReceived) {
    struct Case {
        SendStatus status;
        bool canRetry;
    };
    // Saved is false although the item is unsent, because an ordinary run picks it up without
    // being asked. The ten failure kinds here are the same ten worded in the table above. A new
    // kind needs a row in both, as neither loop would notice that it is absent.
    const std::vector<Case> cases{
        {SendStatus::saved(), false},
        {SendStatus::importing(), true},
        {SendStatus::received(SentThing{"t", std::nullopt}), false},
        {SendStatus::failed(SendFailure::refused("no")), true},
        {SendStatus::failed(SendFailure::unreachable()), true},
        {SendStatus::failed(SendFailure::busy()), true},
        {SendStatus::failed(SendFailure::signedOut()), true},
        {SendStatus::failed(SendFailure::unsupported()), true},
        {SendStatus::failed(SendFailure::unconfirmed()), true},
        {SendStatus::failed(SendFailure::notImported("no")), false},
        {SendStatus::failed(SendFailure::alreadyThere("t")), false},
        {SendStatus::failed(SendFailure::otherComputer()), false},
        {SendStatus::failed(SendFailure::damaged()), false},
    };
    for (const auto& c : cases) {
        // These rows carry no name, so the printed status tells them apart.
        SCOPED_TRACE(::testing::PrintToString(c.status));
        EXPECT_EQ(SendItemRowContent::canRetry(c.status), c.canRetry);
        const bool received = c.status.kind() == SendStatus::Case::received;
        EXPECT_EQ(SendItemRowContent::offersActions(itemWith(c.status), false), !received);
        // Sending overrides the status here too, even for rows that would otherwise offer actions.
        EXPECT_FALSE(SendItemRowContent::offersActions(itemWith(c.status), true));
    }
}

}  // namespace
