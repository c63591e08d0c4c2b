// One shared file's whole road: staged into a real outbox in a private data
// folder, sent by the computer sender through the live transport to the fake
// computer, and followed to the Thing it became.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VelmoraDomain/send/ComputerSender.h"
#include "VelmoraDomain/base/Crypto.h"
#include "VelmoraDomain/send/SendOutboxStore.h"
#include "VelmoraDomain/send/SendStaging.h"
#include "VelmoraDomain/send/UploadCalls.h"
#include "tests/support/TestTransport.h"
#include "tests/domain/SendTestFolder.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/FakeUploads.h"

using namespace velmora;

namespace {

// Hands out a live access token of the fake computer; asked to replace the
// current one, has the computer issue a new one, as a refresh would.
class IssuedTokenAccess final : public DeviceAccessProviding {
public:
    explicit IssuedTokenAccess(FakeComputer& computer)
        : computer_(computer), origin_(*WebOrigin::parse(computer.origin())),
          token_(computer.issueTokens().accessToken) {}

    DeviceAccess deviceAccess(const std::optional<std::string>& replacing) override {
        std::lock_guard lock(mutex_);
        if (replacing && *replacing == token_) {
            token_ = computer_.issueTokens().accessToken;
            ++replacements_;
        }
        return DeviceAccess::available(origin_, token_);
    }
    int replacements() const {
        std::lock_guard lock(mutex_);
        return replacements_;
    }

private:
    FakeComputer& computer_;
    WebOrigin origin_;
    mutable std::mutex mutex_;
    std::string token_;
    int replacements_ = 0;
};

class SendEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        auto store = SendOutboxStore::forAppGroup("velmora-send-test");
        ASSERT_TRUE(store);
        outbox = *store;
        // Bytes that are not all alike, so that a misplaced chunk shows.
        for (std::uint32_t i = 0; i < 700 * 1024; ++i) bytes += static_cast<char>((i * 7919u) >> 3);
        writeFile(folder / "Quarterly report.pdf", bytes);
    }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

    ComputerSender sender(int patience = ComputerSender::standardPatience) {
        return ComputerSender(access, *WebOrigin::parse(std::string("https://") + TestCertificates::controlHost),
                              transport, outbox, patience, [this](std::chrono::milliseconds duration, std::stop_token) {
                                  pauses.push_back(duration);
                              });
    }

    // The application's steps before a send: ask the computer what it takes,
    // store it, and stage the file against it as the share tool does.
    SendDraft staged() {
        auto destination = sender().destination(computerOrigin, {});
        EXPECT_TRUE(destination);
        EXPECT_TRUE(destination->receivesFiles);
        outbox.setDestination(destination);
        SendStaging staging(outbox, *outbox.destination());
        auto payload = staging.payloadCopying(folder / "Quarterly report.pdf", "Quarterly report.pdf",
                                              SendDraft::Kind::file);
        EXPECT_TRUE(payload);
        auto draft = staging.save(*payload, Date::now());
        EXPECT_TRUE(draft);
        return *draft;
    }

    SendTestFolder folder;
    std::string bytes;
    SendOutboxStore outbox{folder / "unused"};
    FakeComputer computer;
    FakeUploads uploads{computer};
    WebOrigin computerOrigin = *WebOrigin::parse(computer.origin());
    std::shared_ptr<IssuedTokenAccess> access = std::make_shared<IssuedTokenAccess>(computer);
    std::shared_ptr<DeviceHTTPTransport> transport = testTransport({computer.resolveEntry()});
    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(SendEndToEndTest, AStagedFileArrivesWholeAndBecomesAThing) {
    const SendDraft draft = staged();
    ASSERT_EQ(draft.destination, computer.origin());
    uploads.scriptPolls({FakeUploads::Poll::importing(), FakeUploads::Poll::importing(),
                         FakeUploads::Poll::succeeded("thing-42", "Quarterly report")});

    const SendStatus status = sender().send(draft, *outbox.payloadURL(draft), computerOrigin, {});
    EXPECT_EQ(status, SendStatus::received(SentThing{"thing-42", "Quarterly report"}));
    outbox.setStatus(status, draft.operationID);

    auto upload = uploads.upload(draft.operationID);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->filename, "Quarterly report.pdf");
    EXPECT_EQ(upload->receivedBytes, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(upload->receivedSha256, hexEncode(Sha256::of(bytes)));
    EXPECT_TRUE(upload->receivedBody == bytes);
    EXPECT_EQ(upload->deliveries, 1);
    EXPECT_EQ(computer.requestCount(FakeUploads::uploadsEndpoint), 1u + 3u);
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, std::chrono::seconds(1)));

    // The outbox remembers who took it and has let the payload go.
    EXPECT_EQ(outbox.sender(draft.operationID), "phone-1");
    EXPECT_FALSE(std::filesystem::exists(*outbox.payloadURL(draft)));
}

TEST_F(SendEndToEndTest, ARefusedTokenIsReplacedAndTheSameOperationIsFollowedOn) {
    const SendDraft draft = staged();
    uploads.scriptPolls({FakeUploads::Poll::importing(), FakeUploads::Poll::unauthorized()});

    EXPECT_EQ(sender().send(draft, *outbox.payloadURL(draft), computerOrigin, {}),
              SendStatus::received(SentThing{"thing-" + draft.operationID.substr(0, 8), "Quarterly report.pdf"}));
    EXPECT_EQ(access->replacements(), 1);
    // The second pass asked for the slot again and was told the bytes had come.
    EXPECT_EQ(uploads.upload(draft.operationID)->deliveries, 1);
    auto slotRequests = computer.requests(FakeUploads::uploadsEndpoint);
    EXPECT_EQ(std::count_if(slotRequests.begin(), slotRequests.end(),
                            [](const RecordedRequest& request) { return request.method == "POST"; }),
              2);
}

TEST_F(SendEndToEndTest, AWithdrawnItemIsCancelledAtTheComputer) {
    const SendDraft draft = staged();
    uploads.scriptPolls({FakeUploads::Poll::importing()});
    EXPECT_EQ(sender(1).send(draft, *outbox.payloadURL(draft), computerOrigin, {}), SendStatus::importing());

    sender().withdraw(draft, computerOrigin, {});
    EXPECT_EQ(uploads.upload(draft.operationID)->state, "cancelled");
}

TEST_F(SendEndToEndTest, TheMeasuredFileIsTheFileSentWhateverHappensAtItsPath) {
    const SendDraft draft = staged();
    const OwnerDeviceClient client(computerOrigin, computerOrigin, transport);
    auto offered = prepareUpload(client, draft, access->deviceAccess(std::nullopt).accessToken());
    ASSERT_TRUE(offered && offered->slot);
    const auto path = *outbox.payloadURL(draft);
    auto file = PayloadFile::open(path);
    ASSERT_TRUE(file);

    // Another file of the same size put in its place after the measuring ...
    writeFile(folder / "swapped", std::string(bytes.size(), 'x'));
    std::filesystem::rename(folder / "swapped", path);
    auto answer = sendUpload(client, *offered->slot, *file, draft.sizeBytes, *transport);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->state, UploadAnswer::State::received);
    EXPECT_TRUE(uploads.upload(draft.operationID)->receivedBody == bytes);

    // ... or the measured file grown meanwhile: exactly the measured bytes go.
    {
        std::ofstream grow(folder / "grown", std::ios::binary);
        grow << bytes;
    }
    auto grown = PayloadFile::open(folder / "grown");
    ASSERT_TRUE(grown);
    std::ofstream(folder / "grown", std::ios::binary | std::ios::app) << "and more";
    EXPECT_TRUE(sendUpload(client, *offered->slot, *grown, draft.sizeBytes, *transport));
    EXPECT_EQ(uploads.upload(draft.operationID)->deliveries, 2);
}

}  // namespace
