/*
 * Runs whole sends of ComputerSender against scripted answers, with a real outbox on disk but no
 * network and no real waiting in the recorded pauses. The transport, the device access and the
 * pause write to one event log, so a test can check the order of steps as well as the final
 * status. A test scripts its answers first, then calls send(); answers of one kind are used in the
 * order they were scripted. The log and the recorded requests grow through a test, so later parts
 * count from where earlier ones ended.
 */
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VelmoraDomain/send/ComputerSender.h"
#include "VelmoraDomain/send/SendOutboxStore.h"
#include "VelmoraDomain/send/UploadCalls.h"
#include "tests/domain/SendTestFolder.h"
#include "tests/domain/UploadTestDoubles.h"

namespace velmora {
namespace {

using namespace uploaddoubles;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Kind = ScriptedUploadTransport::Kind;
using Events = std::vector<std::string>;

SendStatus failedWith(SendFailure failure) { return SendStatus::failed(std::move(failure)); }

// One saved outbox item with a five-byte payload, a sender over the scripted
// transport, the fake device access and a recording pause; every step lands
// in one event log.
class ComputerSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto scratch = outbox.scratchFile();
        ASSERT_TRUE(scratch);
        writeFile(*scratch, "hello");
        // The size has to be the length of "hello", because the sender refuses a payload of
        // another size. The digest is just sixty-four letters, not a hash of the payload, so these
        // tests say nothing about checking it.
        draft = SendDraft::make(SendDraft::newOperationID(), computer().text(), "hello.txt", 5, std::string(64, 'a'),
                                SendDraft::Kind::file, Date{1767225600});
        ASSERT_TRUE(outbox.save(draft, *scratch));
        // Asked for after the save, so that it names the outbox's own payload and not the scratch
        // file.
        payload = *outbox.payloadURL(draft);
    }

    // Builds a new sender for each call, so a pause replaced by a test takes effect and nothing
    // carries over inside the sender. The outbox, log and transport do carry over.
    ComputerSender sender(int patience = 60) const {
        return ComputerSender(access, control(), transport, outbox, patience, pause);
    }
    // Reads the fixture's draft, payload and stop source at the time of the call, so tests change
    // those members to change the send.
    SendStatus send(int patience = 60) { return sender(patience).send(draft, payload, computer(), stop.get_token()); }
    Events events() const { return log->events(); }

    // The answers of a send that goes through: a slot, the upload, then importing.
    void scriptSlotAndUpload() {
        // Leaves the state answers to the test. Without them the follow-up has nothing scripted to
        // read.
        transport->script(Kind::slot, pendingWithSlot());
        transport->script(Kind::upload, state("receiving"));
    }

    // Declared before the outbox, which is built from its path; members are destroyed in reverse,
    // so the folder goes last.
    SendTestFolder folder;
    SendOutboxStore outbox{folder / "SendOutbox"};
    SendDraft draft;
    std::filesystem::path payload;
    // Must come before the transport, access and pause below, whose initialisers take it.
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::shared_ptr<ScriptedUploadTransport> transport = std::make_shared<ScriptedUploadTransport>(log);
    std::shared_ptr<FakeDeviceAccess> access = std::make_shared<FakeDeviceAccess>(log);
    SenderPause pause = recordingPause(log);
    std::stop_source stop;
};

TEST_F(ComputerSenderTest, SendsTheBytesAndFollowsTheImportToReceived) {
    // The slot brings its own token for the upload, while state requests keep using the device's
    // token, as the headers below check.
    transport->script(Kind::slot, pendingWithSlot(slotURL("p1", "s1"), "slot-token"));
    transport->script(Kind::upload, state("receiving"));
    transport->script(Kind::state, state("importing"));
    transport->script(Kind::state, state("succeeded", {{"thing", {{"id", "t1"}, {"name", "Hello"}}}}));

    EXPECT_EQ(send(), SendStatus::received(SentThing{"t1", "Hello"}));
    EXPECT_THAT(events(), ElementsAre("access", "slot", "upload", "pause 1000", "state", "pause 1000", "state"));
    // The sender's name comes from the slot address, here the "p1" given to slotURL.
    EXPECT_EQ(outbox.sender(draft.operationID), "p1");

    auto upload = transport->requests(Kind::upload).at(0);
    EXPECT_EQ(upload.fileBytes, "hello");
    EXPECT_EQ(upload.request.header("Authorization"), "Bearer slot-token");
    for (const auto& state : transport->requests(Kind::state)) {
        EXPECT_EQ(state.request.header("Authorization"), "Bearer token-1");
        EXPECT_EQ(state.request.url.query(), "operation_id=" + draft.operationID);
    }
}

// The draft's destination is compared as exact text: another host, a missing port or a trailing
// slash each count as another computer. The check comes before device access is asked for, so the
// log stays empty.
TEST_F(ComputerSenderTest, ADraftForAnotherComputerAsksNothing) {
    for (const std::string destination :
         {"https://other.example.test:8443", "https://computer.example.test", "https://computer.example.test:8443/"}) {
        SCOPED_TRACE(destination);
        draft.destination = destination;
        EXPECT_EQ(send(), failedWith(SendFailure::otherComputer()));
    }
    // The default port written out differs as text from the origin that leaves it out.
    draft.destination = "https://computer.example.test:443";
    EXPECT_EQ(sender().send(draft, payload, *WebOrigin::parse("https://computer.example.test"), {}),
              failedWith(SendFailure::otherComputer()));
    EXPECT_THAT(events(), IsEmpty());
}

// Access that belongs to another port or scheme than the target's is another computer, just as
// another host would be.
TEST_F(ComputerSenderTest, DeviceAccessDecidesBeforeAnyRequest) {
    struct Case {
        DeviceAccess access;
        SendStatus expected;
    };
    const std::vector<Case> cases = {
        {DeviceAccess::signedOut(), failedWith(SendFailure::signedOut())},
        {DeviceAccess::unreachable(), failedWith(SendFailure::unreachable())},
        {DeviceAccess::available(*WebOrigin::parse("https://computer.example.test:9443"), "t"),
         failedWith(SendFailure::otherComputer())},
        {DeviceAccess::available(*WebOrigin::parse("http://computer.example.test:8443"), "t"),
         failedWith(SendFailure::otherComputer())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.access));
        access->script(c.access);
        EXPECT_EQ(send(), c.expected);
    }
    // One "access" for each case, four in a row, shows that no request followed any of them.
    EXPECT_EQ(events(), Events(cases.size(), "access"));
}

TEST_F(ComputerSenderTest, ARefusedTokenIsReplacedOnceAndASecondRefusalSignsOut) {
    // The first 401 has the token replaced and the slot asked again; the second ends the send. The
    // replacement shows in the log as its own kind of access, with no plain "access" after it.
    transport->script(Kind::slot, refusal(401), 2);
    EXPECT_EQ(send(), failedWith(SendFailure::signedOut()));
    EXPECT_THAT(events(), ElementsAre("access", "slot", "access replacing token-1", "slot"));
    auto slots = transport->requests(Kind::slot);
    EXPECT_EQ(slots.at(0).request.header("Authorization"), "Bearer token-1");
    EXPECT_EQ(slots.at(1).request.header("Authorization"), "Bearer token-2");
}

// One replacement is allowed for the whole send, not for each kind of request. The slot uses it up
// here, so the 401 from the state request signs out although it is the first one there.
TEST_F(ComputerSenderTest, AReplacedTokenServesTheRestOfTheSend) {
    transport->script(Kind::slot, refusal(401));
    scriptSlotAndUpload();
    transport->script(Kind::state, refusal(401));  // a second refusal in the same send
    EXPECT_EQ(send(), failedWith(SendFailure::signedOut()));
    EXPECT_THAT(events(), ElementsAre("access", "slot", "access replacing token-1", "slot", "upload", "pause 1000",
                                      "state"));
    EXPECT_EQ(transport->requests(Kind::state).at(0).request.header("Authorization"), "Bearer token-2");
}

// Three repeats after the first pass make four passes, which is why each case scripts four
// answers. Only the busy case pauses between them.
TEST_F(ComputerSenderTest, RepeatsAreBoundedToThree) {
    struct Case {
        std::string name;
        std::function<void()> script;
        Events pass;  // what each of the four passes does
        Events between;
        SendStatus expected;
    };
    const std::vector<Case> cases = {
        {"busy slot requests", [&] { transport->script(Kind::slot, refusal(503, "upload-busy"), 4); },
         {"access", "slot"}, {"pause 2000"}, failedWith(SendFailure::busy())},
        {"unreachable uploads",
         [&] {
             transport->script(Kind::slot, pendingWithSlot(), 4);
             transport->script(Kind::upload, noConnection(), 4);
         },
         {"access", "slot", "upload"}, {}, failedWith(SendFailure::unreachable())},
        {"missing operation", [&] { transport->script(Kind::slot, refusal(404, "unknown-operation"), 4); },
         {"access", "slot"}, {}, failedWith(SendFailure::unreachable())},
        {"pending without a slot", [&] { transport->script(Kind::slot, state("pending"), 4); },
         {"access", "slot"}, {}, failedWith(SendFailure::unreachable())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is shared by all cases, so each one compares only what was added after this
        // point.
        const auto before = log->events().size();
        c.script();
        EXPECT_EQ(send(), c.expected);
        Events expected;
        for (int pass = 0; pass < 4; ++pass) {
            // The pause stands between passes and not after the last. For the busy case that makes
            // four times two steps plus three pauses, eleven events.
            if (pass > 0) expected.insert(expected.end(), c.between.begin(), c.between.end());
            expected.insert(expected.end(), c.pass.begin(), c.pass.end());
        }
        // events() returns a copy, so both iterators must come from this one vector; two separate
        // calls would give iterators into different vectors.
        auto all = events();
        EXPECT_THAT(Events(all.begin() + static_cast<long>(before), all.end()), ElementsAreArray(expected));
    }
}

// Unlike an upload that loses contact, which is repeated, a slot request that gets no connection
// is not tried again.
TEST_F(ComputerSenderTest, AnUnreachableSlotRequestEndsTheSendAtOnce) {
    transport->script(Kind::slot, noConnection());
    EXPECT_EQ(send(), failedWith(SendFailure::unreachable()));
    EXPECT_THAT(events(), ElementsAre("access", "slot"));
}

// The item is already tied to p1, so a slot for p2 stops the send before any bytes go out, and the
// earlier record is kept.
TEST_F(ComputerSenderTest, TheRecordedSenderMustMatchTheSlot) {
    ASSERT_TRUE(outbox.setSender("p1", draft.operationID));
    transport->script(Kind::slot, pendingWithSlot(slotURL("p2", "s1")));
    EXPECT_EQ(send(), failedWith(SendFailure::unconfirmed()));
    EXPECT_EQ(outbox.sender(draft.operationID), "p1");
    EXPECT_THAT(events(), ElementsAre("access", "slot"));
}

TEST_F(ComputerSenderTest, TheSlotsSenderIsRecordedBeforeTheUpload) {
    transport->script(Kind::slot, pendingWithSlot(slotURL("p2", "s1")));
    transport->script(Kind::upload, state("received"));
    transport->script(Kind::state, state("succeeded"));
    std::optional<std::string> recordedAtUpload;
    // Looks at the outbox while the upload is being requested. A check after the send would also
    // pass if the sender were recorded too late.
    transport->onRequest = [&](Kind kind) {
        if (kind == Kind::upload) recordedAtUpload = outbox.sender(draft.operationID);
    };
    EXPECT_EQ(send(), SendStatus::received(SentThing{"", std::nullopt}));
    EXPECT_EQ(recordedAtUpload, "p2");
}

TEST_F(ComputerSenderTest, ASenderThatCannotBeRecordedLeavesTheItemSaved) {
    // A directory where the sender's record belongs makes writing it fail. The send then stops
    // before the upload, and the item stays saved for another try.
    std::filesystem::create_directory(outbox.directory() / "items" / draft.operationID / "sender");
    transport->script(Kind::slot, pendingWithSlot());
    EXPECT_EQ(send(), SendStatus::saved());
    EXPECT_THAT(events(), ElementsAre("access", "slot"));
}

// The linked file has the right bytes and the right size, so only its being a link can make the
// sender refuse it.
TEST_F(ComputerSenderTest, APayloadThatIsNotTheDraftsIsDamagedAndNotSent) {
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"one byte short", [&] { writeFile(payload, "hell"); }},
        {"one byte long", [&] { writeFile(payload, "hello!"); }},
        {"missing", [&] { std::filesystem::remove(payload); }},
        {"a link to a file of the right size",
         [&] {
             writeFile(folder / "elsewhere", "hello");
             std::filesystem::remove(payload);
             std::filesystem::create_symlink(folder / "elsewhere", payload);
         }},
    };
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        // Clears whatever the last case left. Writing straight to a link would change the file
        // behind it and keep the link; removing a missing file is no error.
        std::filesystem::remove(payload);
        writeFile(payload, "hello");
        spoil();
        transport->script(Kind::slot, pendingWithSlot());
        EXPECT_EQ(send(), failedWith(SendFailure::damaged()));
    }
    EXPECT_THAT(transport->requests(Kind::upload), IsEmpty());
}

TEST_F(ComputerSenderTest, PatienceCountsStateRequests) {
    // Patience 0: no follow-up, whatever the first answer says.
    transport->script(Kind::slot, state("succeeded"));
    // Even "succeeded" in the slot answer is not looked at, because that reading belongs to the
    // follow-up, which patience 0 leaves out.
    EXPECT_EQ(send(0), SendStatus::importing());
    EXPECT_THAT(events(), ElementsAre("access", "slot"));

    // Patience 1: one state request, and its answer is not examined.
    scriptSlotAndUpload();
    transport->script(Kind::state, state("succeeded"));
    EXPECT_EQ(send(1), SendStatus::importing());
    // Counts over the whole log. The first part made no state request, so the one found here
    // belongs to this send.
    EXPECT_EQ(log->count("state"), 1u);

    // Patience 60: sixty state requests, each after a one-second pause.
    scriptSlotAndUpload();
    // A default answers each state request for which nothing is scripted, which saves scripting
    // sixty of them.
    transport->setDefault(Kind::state, state("importing"));
    const auto before = events().size();
    EXPECT_EQ(send(60), SendStatus::importing());
    auto all = events();
    // Skips the access, slot and upload events that open the send, leaving sixty pairs of pause
    // and state, 120 events.
    Events followUp(all.begin() + static_cast<long>(before) + 3, all.end());
    Events expected;
    for (int i = 0; i < 60; ++i) expected.insert(expected.end(), {"pause 1000", "state"});
    EXPECT_EQ(followUp, expected);
}

TEST_F(ComputerSenderTest, ContactLostAfterProgressIsImporting) {
    // A state request answered pending repeats with progress set; the lost
    // contact that follows means the computer may well have the item.
    scriptSlotAndUpload();
    transport->script(Kind::state, state("pending"));
    // Each pass asks for access once: this answer serves the first, and the next one loses contact
    // on the repeat.
    access->script(DeviceAccess::available(computer(), "token-1"));
    access->script(DeviceAccess::unreachable());
    EXPECT_EQ(send(), SendStatus::importing());
    EXPECT_THAT(events(), ElementsAre("access", "slot", "upload", "pause 1000", "state", "access"));
}

// The state answer sets the progress, then the second pass's slot answer, pending with no slot,
// takes it back. Contact lost in the third pass is therefore unreachable and not importing.
TEST_F(ComputerSenderTest, AFirstAnswerPendingClearsTheProgressAgain) {
    scriptSlotAndUpload();
    transport->script(Kind::state, state("pending"));
    transport->script(Kind::slot, state("pending"));
    // Three access answers for three passes; the last is the one that loses contact.
    access->script(DeviceAccess::available(computer(), "token-1"));
    access->script(DeviceAccess::available(computer(), "token-1"));
    access->script(DeviceAccess::unreachable());
    EXPECT_EQ(send(), failedWith(SendFailure::unreachable()));
    EXPECT_THAT(events(), ElementsAre("access", "slot", "upload", "pause 1000", "state", "access", "slot", "access"));
}

TEST_F(ComputerSenderTest, StateRequestsThatLoseContactGiveImporting) {
    scriptSlotAndUpload();
    transport->script(Kind::state, noConnection());
    EXPECT_EQ(send(), SendStatus::importing());

    // A first 401 with no repeat left: three passes used up by "missing".
    transport->script(Kind::slot, refusal(404, "missing-upload"), 3);
    scriptSlotAndUpload();
    transport->script(Kind::state, refusal(401));
    EXPECT_EQ(send(), SendStatus::importing());
    // Replacing the token needs a repeat as well, and none is left in the fourth pass. As the
    // upload went through, the result is importing and not signed out.
    EXPECT_EQ(log->count("access replacing token-1"), 0u);
}

// The slot answers "importing", so these sends skip the upload and go straight to the follow-up.
TEST_F(ComputerSenderTest, TheComputersVerdictBecomesTheStatus) {
    struct Case {
        std::string name;
        TransportAnswer slotAnswer;
        TransportAnswer stateAnswer;
        SendStatus expected;
    };
    // Wraps the given object as the "failure" member of a failed state. An empty object stands for
    // a failure with neither code nor message.
    const auto failure = [](nlohmann::json object) { return state("failed", {{"failure", std::move(object)}}); };
    // An id in the slot answer is kept when the final answer has none, as with "t3". The code
    // "thing-exists" becomes its own outcome, with an empty id if none was sent, and the
    // computer's message is passed on unchanged, markup included.
    const std::vector<Case> cases = {
        {"succeeded without any thing", state("importing"), state("succeeded"),
         SendStatus::received(SentThing{"", std::nullopt})},
        {"succeeded naming an id", state("importing"), state("succeeded", {{"thing_id", "t7"}}),
         SendStatus::received(SentThing{"t7", std::nullopt})},
        {"the slot answer's id", state("importing", {{"thing_id", "t3"}}), state("succeeded"),
         SendStatus::received(SentThing{"t3", std::nullopt})},
        {"already there", state("importing"), state("failed", {{"thing_id", "t9"}, {"failure", {{"code", "thing-exists"}}}}),
         failedWith(SendFailure::alreadyThere("t9"))},
        {"already there without an id", state("importing"), failure({{"code", "thing-exists"}}),
         failedWith(SendFailure::alreadyThere(""))},
        {"failed without code or message", state("importing"), failure(nlohmann::json::object()),
         failedWith(SendFailure::notImported("It could not add this file"))},
        {"failed with a message", state("importing"), failure({{"code", "bad"}, {"message", "<i>Too odd</i>"}}),
         failedWith(SendFailure::notImported("<i>Too odd</i>"))},
        {"cancelled", state("importing"), state("cancelled"),
         failedWith(SendFailure::notImported("It stopped before it finished"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport->script(Kind::slot, c.slotAnswer);
        transport->script(Kind::state, c.stateAnswer);
        EXPECT_EQ(send(), c.expected);
    }
}

// The pass that ends in "pending" loses the "t2" it learned in its follow-up. The repeat starts
// from "t1", known from the first slot answer, and the last answer names no id to replace it.
TEST_F(ComputerSenderTest, ARepeatKeepsTheThingIDKnownBeforeTheFollowUp) {
    transport->script(Kind::slot, state("importing", {{"thing_id", "t1"}}));
    transport->script(Kind::state, state("pending", {{"thing_id", "t2"}}));
    transport->script(Kind::slot, state("succeeded"));
    EXPECT_EQ(send(), SendStatus::received(SentThing{"t1", std::nullopt}));
}

TEST_F(ComputerSenderTest, EachRefusalHasItsOutcome) {
    enum class At { slot, upload, state };
    struct Case {
        std::string name;
        At at;
        TransportAnswer refusal;
        SendStatus expected;
    };
    // The code matters as much as the status: a 404 without one is unsupported while
    // "unknown-operation" is repeated, and a 503 is final for "upload-unavailable" but repeated
    // for "upload-busy". A refusal with a message shows that message; one without falls back to a
    // fixed text.
    const std::vector<Case> cases = {
        {"unsupported slot", At::slot, refusal(404), failedWith(SendFailure::unsupported())},
        {"unavailable upload", At::upload, refusal(503, "upload-unavailable"), failedWith(SendFailure::unsupported())},
        {"unsupported state", At::state, refusal(404), failedWith(SendFailure::unsupported())},
        {"integrity at the slot", At::slot, refusal(422), failedWith(SendFailure::damaged())},
        {"integrity at the upload", At::upload, refusal(422, "digest-mismatch"), failedWith(SendFailure::damaged())},
        {"integrity at the state", At::state, refusal(422), failedWith(SendFailure::damaged())},
        {"refused slot", At::slot, refusal(413, "too-large", "Too large."), failedWith(SendFailure::refused("Too large."))},
        {"no room at the upload", At::upload, refusal(507), failedWith(SendFailure::refused(uploadNoRoomText))},
        {"refused state", At::state, refusal(400), failedWith(SendFailure::refused(uploadRefusedText))},
        {"a bad slot address", At::slot, pendingWithSlot("https://elsewhere.example.test/_system/device/uploads/p/s"),
         failedWith(SendFailure::refused(uploadSlotRefusedText))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.at == At::slot) {
            transport->script(Kind::slot, c.refusal);
        } else {
            // A later step is reached only through a good slot, and the state step only through a
            // good upload as well.
            transport->script(Kind::slot, pendingWithSlot());
            transport->script(Kind::upload, c.at == At::upload ? c.refusal : state("receiving"));
            // Scripted only where it will be used. A state answer left over from one case would be
            // taken by a later one.
            if (c.at == At::state) transport->script(Kind::state, c.refusal);
        }
        EXPECT_EQ(send(), c.expected);
    }
    // None of these refusals was taken for a busy computer, which would have paused for two
    // seconds.
    EXPECT_EQ(log->count("pause 2000"), 0u);
    EXPECT_EQ(log->count("unscripted state"), 0u);
}

TEST_F(ComputerSenderTest, BusyAndMissingStateRequestsRepeatWithProgress) {
    // Busy: a pause of two seconds, then a new pass; the item is with the computer.
    scriptSlotAndUpload();
    transport->script(Kind::state, refusal(503, "computer-busy"));
    // The first pass gets its access here and the repeat after the pause loses contact, which ends
    // in importing because the upload was already accepted.
    access->script(DeviceAccess::available(computer(), "token-1"));
    access->script(DeviceAccess::unreachable());
    EXPECT_EQ(send(), SendStatus::importing());
    EXPECT_THAT(events(), ElementsAre("access", "slot", "upload", "pause 1000", "state", "pause 2000", "access"));

    // Missing, three times over: no repeat left, still importing.
    transport->script(Kind::slot, state("importing"), 4);
    transport->script(Kind::state, refusal(404, "missing-upload"), 4);
    EXPECT_EQ(send(), SendStatus::importing());
    // Requests are kept for the whole test: one slot from the busy part, then four passes here.
    EXPECT_EQ(transport->requests(Kind::slot).size(), 1u + 4u);
}

TEST_F(ComputerSenderTest, AStopEndsTheSendAtItsNextPauseOrTransfer) {
    // Stopped during the upload: no further pass.
    transport->script(Kind::slot, pendingWithSlot());
    // Asks for the stop in the middle of the transfer, as the upload request is made.
    transport->onRequest = [&](Kind kind) {
        if (kind == Kind::upload) stop.request_stop();
    };
    transport->script(Kind::upload, std::unexpected(TransportFailure::cancelled));
    // An upload that loses contact would normally be repeated, but after a stop there is no
    // further pass, and nothing shows that the item arrived.
    EXPECT_EQ(send(), failedWith(SendFailure::unreachable()));
    EXPECT_THAT(events(), ElementsAre("access", "slot", "upload"));

    // Stopped during a follow-up pause: the computer has the item.
    stop = std::stop_source();
    // The hook would otherwise stop this send too, at its upload.
    transport->onRequest = nullptr;
    scriptSlotAndUpload();
    transport->setDefault(Kind::state, state("importing"));
    int pauses = 0;
    pause = [&](std::chrono::milliseconds duration, std::stop_token) {
        log->add("pause " + std::to_string(duration.count()));
        // The first pause is followed by a state request. The stop in the second ends the send
        // before another goes out, hence the single request counted below.
        if (++pauses == 2) stop.request_stop();
    };
    EXPECT_EQ(send(), SendStatus::importing());
    EXPECT_EQ(transport->requests(Kind::state).size(), 1u);
}

// The outbox is optional: without one the send still completes, and the slot's sender is simply
// not written down.
TEST_F(ComputerSenderTest, WithoutAnOutboxNothingIsRecorded) {
    scriptSlotAndUpload();
    transport->script(Kind::state, state("succeeded"));
    ComputerSender bare(access, control(), transport, std::nullopt, 60, pause);
    EXPECT_EQ(bare.send(draft, payload, computer(), {}), SendStatus::received(SentThing{"", std::nullopt}));
    EXPECT_EQ(outbox.sender(draft.operationID), std::nullopt);
}

TEST_F(ComputerSenderTest, WithdrawCancelsOnlyOnTheSignedInComputer) {
    // A 404 to a cancel is ignored, so withdrawing an item the computer does not know is no error.
    // withdraw() reports nothing, and the requests are the only thing to check.
    transport->script(Kind::cancel, refusal(404));
    sender().withdraw(draft, computer(), {});
    auto cancels = transport->requests(Kind::cancel);
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].request.method, "DELETE");
    EXPECT_EQ(cancels[0].request.url.text(), uploadsURL() + "?operation_id=" + draft.operationID);
    EXPECT_EQ(cancels[0].request.header("Authorization"), "Bearer token-1");

    // A cancel that gets no answer is ignored just the same.
    transport->script(Kind::cancel, noConnection());
    sender().withdraw(draft, computer(), {});

    // Without access to this very computer no cancel is sent, so the token "t" for another
    // computer does not go out either.
    for (auto result : {DeviceAccess::signedOut(), DeviceAccess::unreachable(),
                        DeviceAccess::available(*WebOrigin::parse("https://other.example.test:8443"), "t")}) {
        access->script(result);
        sender().withdraw(draft, computer(), {});
    }
    // The two cancels come from the first two calls; the three above added none.
    EXPECT_EQ(transport->requests(Kind::cancel).size(), 2u);
    // No pause means that a cancel without an answer is not waited on or tried again.
    EXPECT_EQ(log->count("pause 1000") + log->count("pause 2000"), 0u);
}

TEST_F(ComputerSenderTest, TheDestinationFollowsTheUploadLimit) {
    nlohmann::json configuration = {{"issuer", computer().text()},
                                    {"upload_endpoint", uploadsURL()},
                                    {"upload_max_bytes", 1048576}};
    transport->script(Kind::configuration, json(200, configuration));
    // The flag is true here because the configuration states a limit, which is passed on as it is:
    // 1048576 bytes, or 1 MiB.
    EXPECT_EQ(sender().destination(computer(), {}), SendDestination::make(computer(), true, 1048576));

    // Only the limit is removed and the upload endpoint stays, so the missing limit alone turns
    // the flag to false and brings in the standard 67108864 bytes, 64 MiB.
    configuration.erase("upload_max_bytes");
    transport->script(Kind::configuration, json(200, configuration));
    EXPECT_EQ(sender().destination(computer(), {}), SendDestination::make(computer(), false, 67108864));

    transport->script(Kind::configuration, refusal(404));
    // A 404 is still an answer from the computer, so it gives a destination with the standard
    // limit.
    EXPECT_EQ(sender().destination(computer(), {}), SendDestination::make(computer(), false, 67108864));

    transport->script(Kind::configuration, noConnection());
    // No connection, like the 502 below, tells nothing about the computer, so there is no
    // destination at all instead of one with a guessed limit.
    EXPECT_EQ(sender().destination(computer(), {}), std::nullopt);
    transport->script(Kind::configuration, refusal(502));
    EXPECT_EQ(sender().destination(computer(), {}), std::nullopt);
}

}  // namespace
}  // namespace velmora
