// What the program logs while it signs in, sends a file, meets failures and
// signs out against the fake computer, through the live transport and the
// test environment's real keyring: every failure reaches GLib's log as one
// warning of the "velmora" domain, and no secret the computer handed out
// appears anywhere in the log, debug messages included.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "VelmoraDomain/send/ComputerSender.h"
#include "VelmoraDomain/waiting/ComputerWaitingClients.h"
#include "VelmoraDomain/keyring/KeychainDeviceSecretStore.h"
#include "VelmoraDomain/session/LiveOwnerSession.h"
#include "VelmoraDomain/send/SendOutboxStore.h"
#include "VelmoraDomain/send/SendStaging.h"
#include "VelmoraDomain/keyring/SystemKeychainClient.h"
#include "VelmoraDomain/web/WebSessionExchange.h"
#include "tests/support/FakeOwnerServers.h"
#include "tests/support/FormSubmittingAuthenticator.h"
#include "tests/support/OwnerKeyring.h"
#include "tests/support/TestTransport.h"
#include "tests/domain/SendTestFolder.h"
#include "tests/support/FakeApprovals.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/FakeControlOrigin.h"
#include "tests/support/FakeUploads.h"

using namespace velmora;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// Every log record of the process, each field as "KEY=value".
struct CapturedLog {
    struct Record {
        GLogLevelFlags level;
        std::vector<std::string> fields;

        std::string field(std::string_view key) const {
            const std::string prefix = std::string(key) + "=";
            for (const auto& field : fields) {
                if (field.starts_with(prefix)) return field.substr(prefix.size());
            }
            return {};
        }
    };

    std::mutex mutex;
    std::vector<Record> records;

    static CapturedLog& shared() {
        static CapturedLog log;
        return log;
    }
    std::vector<Record> all() {
        std::lock_guard lock(mutex);
        return records;
    }

    // Installed once per process, before anything logs; nothing reaches the
    // terminal, so nothing filters out debug messages either.
    static void install() {
        static std::once_flag once;
        std::call_once(once, [] {
            g_log_set_writer_func(
                [](GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
                    Record record{level, {}};
                    for (gsize i = 0; i < count; ++i) {
                        const char* value = static_cast<const char*>(fields[i].value);
                        const std::string text = fields[i].length < 0
                                                     ? std::string(value != nullptr ? value : "")
                                                     : std::string(value, static_cast<std::size_t>(fields[i].length));
                        record.fields.push_back(std::string(fields[i].key) + "=" + text);
                    }
                    std::lock_guard lock(shared().mutex);
                    shared().records.push_back(std::move(record));
                    return G_LOG_WRITER_HANDLED;
                },
                nullptr, nullptr);
        });
    }
};

// A local port nothing listens on (just released by the kernel).
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(FailureLogTest, AFullSessionWithFailuresLogsEachFailureAndNoSecret) {
    ::setenv("G_MESSAGES_DEBUG", "all", 1);
    CapturedLog::install();

    SendTestFolder folder;
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    FakeOwnerServers servers;
    FakeComputer& computer = servers.computer;
    FakeApprovals approvals{computer};
    FakeUploads uploads{computer};
    const auto transport = servers.transport;
    const LiveConfiguration configuration = servers.configuration();
    const WebOrigin computerOrigin = *WebOrigin::parse(computer.origin());
    const auto session = std::make_shared<LiveOwnerSession>(
        configuration, OwnerKeyring::store(), std::make_shared<FormSubmittingAuthenticator>(transport), transport,
        [] { return std::optional<std::string>("Test Laptop"); }, &Date::now);

    // Sign in, and open a web session (its verifier is a secret of ours).
    ASSERT_TRUE(session->signIn().has_value());
    auto ticket = session->openWebSession(WebSessionExchange::destination("/"));
    ASSERT_TRUE(ticket.has_value());

    // Waiting clients: of a computer that cannot be reached, then of ours
    // through a server error.
    ComputerWaitingClients waiting(session, configuration.controlOrigin, transport, &Date::now);
    const auto unreachable = WebOrigin::parse("https://127.0.0.1:" + std::to_string(closedPort()));
    ASSERT_TRUE(unreachable);
    EXPECT_TRUE(waiting.waitingClients(*unreachable).clients.empty());
    approvals.setWaiting({{"Editor", 300}});
    computer.enqueue(FakeApprovals::approvalsEndpoint, FakeComputer::fault(FakeComputer::Fault::serverError));
    EXPECT_TRUE(waiting.waitingClients(computerOrigin).clients.empty());
    EXPECT_EQ(waiting.waitingClients(computerOrigin).clients.size(), 1u);

    // Send a file, through a refused token on the way.
    auto outbox = SendOutboxStore::forAppGroup("velmora-log-test");
    ASSERT_TRUE(outbox);
    writeFile(folder / "report.pdf", std::string(200 * 1024, 'r'));
    ComputerSender sender(session, configuration.controlOrigin, transport, *outbox, ComputerSender::standardPatience,
                          [](std::chrono::milliseconds, std::stop_token) {});
    auto destination = sender.destination(computerOrigin, {});
    ASSERT_TRUE(destination);
    outbox->setDestination(destination);
    SendStaging staging(*outbox, *outbox->destination());
    auto payload = staging.payloadCopying(folder / "report.pdf", "report.pdf", SendDraft::Kind::file);
    ASSERT_TRUE(payload);
    auto draft = staging.save(*payload, Date::now());
    ASSERT_TRUE(draft);
    uploads.scriptPolls({FakeUploads::Poll::unauthorized(), FakeUploads::Poll::succeeded("thing-1", "Report")});
    EXPECT_EQ(sender.send(*draft, *outbox->payloadURL(*draft), computerOrigin, {}),
              SendStatus::received(SentThing{"thing-1", "Report"}));

    // Sign out.
    ASSERT_TRUE(session->signOut(KeyringUnlock::never, {}));
    EXPECT_EQ(OwnerKeyring::store()->load(), DeviceSecretLoadResult::missing());

    std::vector<std::string> secrets = computer.issuedSecrets();
    secrets.push_back(ticket->verifier);
    for (auto known : {uploads.slotURL(draft->operationID), uploads.slotToken(draft->operationID)}) {
        ASSERT_TRUE(known.has_value());
        secrets.push_back(*known);
    }
    // The slot address's own last piece, should a log cut the rest off.
    const std::string slot = *uploads.slotURL(draft->operationID);
    secrets.push_back(slot.substr(slot.rfind('/') + 1));
    ASSERT_GE(secrets.size(), 6u);

    const auto records = CapturedLog::shared().all();
    std::vector<std::string> failures;
    for (const auto& record : records) {
        for (const std::string& field : record.fields) {
            for (const std::string& secret : secrets) {
                ASSERT_FALSE(secret.empty());
                EXPECT_THAT(field, ::testing::Not(HasSubstr(secret))) << "a secret in the log";
            }
        }
        if (!record.field("VELMORA_FAILURE").empty()) {
            EXPECT_EQ(record.field("GLIB_DOMAIN"), "velmora");
            EXPECT_EQ(record.level & G_LOG_LEVEL_MASK, G_LOG_LEVEL_WARNING);
            EXPECT_EQ(record.field("MESSAGE").find('\n'), std::string::npos) << "one line each";
            failures.push_back(record.field("MESSAGE"));
        }
    }
    EXPECT_THAT(failures, Contains("request failed: cannotConnect"));
    EXPECT_THAT(failures, Contains("request refused (HTTP 500)"));
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
