// The live transport against local HTTPS servers.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VelmoraDomain/base/Crypto.h"
#include "tests/support/TestTransport.h"
#include "tests/support/FakeHttpsServer.h"
#include "tests/support/FakeUploadReceiver.h"
#include "tests/support/ResidentMemory.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// A server whose one endpoint, "echo", takes every method and answers 200
// "ok" unless a test scripts otherwise.
struct EchoServer : FakeHttpsServer {
    // The certificate is a parameter so that a test can present one from a foreign authority under
    // the same host name.
    explicit EchoServer(const TestLeaf& certificate = TestCertificates::shared().computer())
        : FakeHttpsServer(certificate, TestCertificates::computerHost) {
        addEndpoint({
            .name = "echo",
            .pathPattern = "/.*",
            .methods = {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"},
            .check = nullptr,
            .respond = [](const RecordedRequest&) { return FakeAnswer::text(200, "ok"); },
        });
    }
};

// Without a timeout the idle limit is left to the transport. The address is dereferenced
// unchecked, so it must be one that Url::parse accepts.
HTTPRequest get(const std::string& url, std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    return HTTPRequest("GET", *Url::parse(url), {{"Accept", "application/json"}}, {}, timeout);
}

struct TransportFixture : ::testing::Test {
    // Declared before the transport, because members are initialised in this order and the
    // transport needs the running server's resolve entry.
    EchoServer server;
    std::shared_ptr<DeviceHTTPTransport> transport = testTransport({server.resolveEntry()});
};

TEST_F(TransportFixture, SendsTheRequestAsPrepared) {
    // The address holds an escaped space, an escaped slash and a query name without a value, which
    // decoding and encoding again could change. The body is built with its length of 10, since a
    // plain C string would end at the NUL byte after four.
    HTTPRequest request("PATCH", *Url::parse(server.url("/things/a%20b?x=%2F&y")),
                        {{"X-Zeta", "1"}, {"Accept", "application/json"}, {"X-Alpha", ""}, {"X-Zeta", "3"}},
                        std::string("body\0bytes", 10));
    auto response = transport->data(request, {});
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "ok");
    EXPECT_EQ(response->header("content-type"), "text/plain; charset=utf-8");

    auto recorded = server.requests();
    ASSERT_EQ(recorded.size(), 1u);
    const RecordedRequest& seen = recorded.front();
    EXPECT_EQ(seen.method, "PATCH");
    EXPECT_EQ(seen.target, "/things/a%20b?x=%2F&y");
    EXPECT_EQ(seen.body, std::string("body\0bytes", 10));
    // Keeps the headers the caller set, in the order they arrived, and leaves out those that HTTP
    // itself needs, such as Host.
    std::vector<std::string> ours;
    for (const auto& [name, value] : seen.headers)
        if (name.rfind("X-", 0) == 0 || name == "Accept") ours.push_back(name + "=" + value);
    // Order, the repeated name and the empty value must all survive. libcurl drops a header line
    // with nothing after its colon, so an empty value has to be handed to it in its semicolon
    // form, or X-Alpha would be missing here.
    EXPECT_THAT(ours, ElementsAre("X-Zeta=1", "Accept=application/json", "X-Alpha=", "X-Zeta=3"));
    // Nothing of libcurl's own choosing stands in for the caller's headers.
    EXPECT_EQ(seen.headerCount("Content-Type"), 0u);
    EXPECT_EQ(seen.headerCount("Expect"), 0u);
    EXPECT_EQ(seen.headerCount("Cookie"), 0u);
    // Ten counts the NUL byte and the five bytes after it, so the body was not measured as a C
    // string.
    EXPECT_EQ(seen.header("Content-Length"), "10");
}

TEST_F(TransportFixture, ReturnsARedirectUnfollowed) {
    server.enqueue("echo", FakeAnswer::text(302, "moved", "text/plain")
                               .withHeader("Location", server.url("/elsewhere")));
    auto response = transport->data(get(server.url("/here")), {});
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 302);
    EXPECT_EQ(response->body, "moved");
    EXPECT_EQ(response->header("Location"), server.url("/elsewhere"));
    // The Location points back at this same server, so a followed redirect would have left a
    // second request here.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().path, "/here");
}

TEST_F(TransportFixture, KeepsNoCookieAndNoCache) {
    // This answer invites both kinds of keeping: the cookie holds for every path on the host, and
    // the body may be reused for an hour. Only one answer is queued, so the second request gets
    // the endpoint's usual "ok".
    server.enqueue("echo", FakeAnswer::text(200, "first")
                               .withHeader("Set-Cookie", "session=abc; Path=/; Secure; HttpOnly")
                               .withHeader("Cache-Control", "max-age=3600"));
    auto first = transport->data(get(server.url("/page")), {});
    auto second = transport->data(get(server.url("/page")), {});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, "first");
    EXPECT_EQ(second->body, "ok");  // asked again, not taken from a cache
    auto recorded = server.requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].headerCount("Cookie"), 0u);
}

TEST_F(TransportFixture, HonoursTheIdleLimitOfTheRequestElseItsOwn) {
    // Nothing arrives for 3 s, so the request's limit of 1 s ends the wait first.
    server.enqueue("echo", FakeAnswer::text(200, "late").after(3s));
    auto requestLimit = transport->data(get(server.url("/slow"), 1s), {});
    ASSERT_FALSE(requestLimit);
    EXPECT_EQ(requestLimit.error(), TransportFailure::timedOut);

    // The 1 s given here is the transport's own limit, which applies to the next request because
    // that one names none.
    auto shortTransport = testTransport({server.resolveEntry()}, 1s);
    server.enqueue("echo", FakeAnswer::text(200, "late").after(3s));
    auto ownLimit = shortTransport->data(get(server.url("/slow")), {});
    ASSERT_FALSE(ownLimit);
    EXPECT_EQ(ownLimit.error(), TransportFailure::timedOut);

    // The request's own longer limit wins over the transport's.
    server.enqueue("echo", FakeAnswer::text(200, "in time").after(2s));
    // The answer after 2 s lies beyond the transport's 1 s but within the request's 5 s. It gets
    // through only if the request's limit replaces the other; taking the smaller of the two would
    // fail here.
    auto patient = shortTransport->data(get(server.url("/slow"), 5s), {});
    ASSERT_TRUE(patient) << patient.error();
    EXPECT_EQ(patient->body, "in time");
}

TEST_F(TransportFixture, EndsWhenStopped) {
    server.enqueue("echo", FakeAnswer::text(200, "never").after(10s));
    std::stop_source stop;
    // Written by the caller thread and read here only after the join, so it needs no lock. The
    // optional stays empty until the call has returned.
    std::optional<std::expected<HTTPResponse, TransportFailure>> result;
    // The call blocks its thread until it ends, so it runs on a second one while this one asks for
    // the stop. The limit of 60 s keeps a timeout from being mistaken for the stop.
    std::thread caller([&] { result = transport->data(get(server.url("/wait"), 60s), stop.get_token()); });
    // Stop once the server holds the request.
    for (int i = 0; i < 1000 && server.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.requests().size(), 1u);
    stop.request_stop();
    caller.join();
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error(), TransportFailure::cancelled);

    // Stopped before it starts: nothing is sent.
    auto early = transport->data(get(server.url("/early")), stop.get_token());
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), TransportFailure::cancelled);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(TransportFixture, RefusesWhatItCannotSendBeforeAnyIO) {
    struct Case {
        HTTPRequest request;
        TransportFailure failure;
    };
    // All these addresses get through Url::parse, so the refusal has to come from the transport. A
    // line break in a value would begin a header of its own, a space cannot stand in a method or a
    // header name, and a Content-Length of 3 contradicts the four bytes of "four".
    const std::vector<Case> cases = {
        {HTTPRequest("GET", *Url::parse("ftp://" + server.host() + ":" + std::to_string(server.port()) + "/x")),
         TransportFailure::unsupportedAddress},
        {HTTPRequest("GET", *Url::parse("file:///etc/hostname")), TransportFailure::unsupportedAddress},
        {HTTPRequest("GET", *Url::parse("about:blank")), TransportFailure::unsupportedAddress},
        {HTTPRequest("GE T", *Url::parse(server.url("/x"))), TransportFailure::invalidRequest},
        {HTTPRequest("GET", *Url::parse(server.url("/x")), {{"X-Injected", "a\r\nCookie: b"}}),
         TransportFailure::invalidRequest},
        {HTTPRequest("GET", *Url::parse(server.url("/x")), {{"Bad Name", "a"}}), TransportFailure::invalidRequest},
        {HTTPRequest("POST", *Url::parse(server.url("/x")), {{"Content-Length", "3"}}, "four"),
         TransportFailure::invalidRequest},
    };
    for (const auto& c : cases) {
        auto response = transport->data(c.request, {});
        ASSERT_FALSE(response) << c.request.method << " " << c.request.url.text();
        EXPECT_EQ(response.error(), c.failure) << c.request.url.text();
    }
    // Several cases name the running server, so a request that got out would have been recorded
    // here.
    EXPECT_TRUE(server.requests().empty());
}

TEST(DeviceHTTPTransport, TellsConnectionFailuresApart) {
    // A certificate from an authority the transport does not trust.
    EchoServer impostor(TestCertificates::shared().foreignComputer());
    // The certificate is checked during the TLS handshake, before any HTTP request is written, so
    // the server must have recorded none.
    auto untrusted = testTransport({impostor.resolveEntry()})->data(get(impostor.url("/x")), {});
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error(), TransportFailure::secureConnectionFailed);
    EXPECT_TRUE(impostor.requests().empty());

    EchoServer server;
    auto transport = testTransport({server.resolveEntry()});
    // Here the connection is made and then ends without an answer, which has to be told apart from
    // one that was never made.
    server.enqueue("echo", FakeAnswer::dropped());
    auto dropped = transport->data(get(server.url("/x")), {});
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error(), TransportFailure::connectionLost);

    // The address is built while the server runs. After the stop nothing listens on its port, so
    // the attempt itself is refused.
    const std::string closedURL = server.url("/x");
    server.stop();
    auto refused = transport->data(get(closedURL), {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), TransportFailure::cannotConnect);
}

TEST_F(TransportFixture, NeverSendsANonIdempotentRequestTwice) {
    // The first request leaves a connection open for reuse; the server then
    // drops the next ones without an answer.
    ASSERT_TRUE(transport->data(get(server.url("/warm")), {}));
    // libcurl by itself sends a request again when a reused connection dies before any byte of the
    // answer. Only one drop is queued, so a second try would be answered "ok" and the post would
    // succeed instead of failing.
    server.enqueue("echo", FakeAnswer::dropped());
    auto post = transport->data(HTTPRequest("POST", *Url::parse(server.url("/once")), {}, "a=b"), {});
    ASSERT_FALSE(post);
    EXPECT_EQ(post.error(), TransportFailure::connectionLost);
    // The drop ended the last connection, so this opens a new one for the PATCH to reuse.
    ASSERT_TRUE(transport->data(get(server.url("/warm")), {}));
    server.enqueue("echo", FakeAnswer::dropped());
    auto patch = transport->data(HTTPRequest("PATCH", *Url::parse(server.url("/once")), {}, "a=b"), {});
    ASSERT_FALSE(patch);
    // Two warm-ups, one POST and one PATCH make 4; a repeated request would raise the count.
    EXPECT_EQ(server.requests().size(), 4u);
}

// A plain TCP server on 127.0.0.1 that answers one connection with fixed bytes.
class RawServer {
public:
    // Throws if no port can be had. When it returns, the server is listening and its port is
    // known.
    explicit RawServer(std::string reply) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in the address is still 0, so the system picks a free one, and getsockname
        // writes it back into the same structure.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("raw server: no port");
        port_ = ntohs(address.sin_port);
        // The socket already listens at this point, so a client can connect even before the thread
        // reaches accept. The reply is moved into the lambda because the parameter ends with the
        // constructor.
        thread_ = std::thread([this, reply = std::move(reply)] {
            int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            char buffer[4096];
            // One read takes what has arrived, up to 4096 bytes, without looking for the end of
            // the request. It comes before the reply because closing a socket with unread input
            // can reset the connection, and the client could then lose the answer.
            const ssize_t got = ::read(connection, buffer, sizeof buffer);
            if (got > 0) received_.assign(buffer, static_cast<std::size_t>(got));
            (void)::write(connection, reply.data(), reply.size());
            ::shutdown(connection, SHUT_RDWR);
            ::close(connection);
        });
    }
    // The shutdown wakes a thread still waiting in accept, which then leaves on the negative
    // result. The listener is closed only after the join, as the thread uses the descriptor until
    // then.
    ~RawServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    // The first bytes of the request, once it has been answered.
    const std::string& received() {
        // The join waits until the thread has stored the bytes. If no client ever connects, this
        // call blocks, so send a request first.
        if (thread_.joinable()) thread_.join();
        return received_;
    }

private:
    std::string received_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(DeviceHTTPTransport, AnAnswerThatIsNotHTTPIsABadServerResponse) {
    // HTTP/0.9 answers had no status line, so a lenient client could take this greeting for a body
    // and report success.
    RawServer server("SSH-2.0-OpenSSH_9.2\r\n");
    auto transport = testTransport({});
    auto response = transport->data(get("http://127.0.0.1:" + std::to_string(server.port()) + "/x"), {});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), TransportFailure::badServerResponse);
}

TEST(DeviceHTTPTransport, SpeaksPlainHttpAndSendsThePathAsItIs) {
    RawServer server("HTTP/1.1 204 No Content\r\nX-Seen: yes\r\nConnection: close\r\n\r\n");
    auto transport = testTransport({});
    auto response =
        transport->data(get("http://127.0.0.1:" + std::to_string(server.port()) + "/a/../b/./c"), {});
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 204);
    // The server wrote X-Seen, so the lookup by name ignores case.
    EXPECT_EQ(response->header("x-seen"), "yes");
    // libcurl folds dot segments unless told to leave the path alone, which would turn this one
    // into /b/c.
    EXPECT_EQ(server.received().rfind("GET /a/../b/./c HTTP/1.1\r\n", 0), 0u) << server.received();
}

TEST(DeviceHTTPTransport, RefusesAnOversizedAnswer) {
    EchoServer server;
    // The last argument limits the answer's size in bytes. A body of 101 is refused and one of
    // exactly 100 still passes.
    auto transport = testTransport({server.resolveEntry()}, DeviceHTTPTransport::defaultTimeout, 100);
    server.enqueue("echo", FakeAnswer::text(200, std::string(101, 'x')));
    auto big = transport->data(get(server.url("/x")), {});
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), TransportFailure::responseTooLarge);
    server.enqueue("echo", FakeAnswer::text(200, std::string(100, 'x')));
    EXPECT_TRUE(transport->data(get(server.url("/x")), {}));
}

TEST(DeviceHTTPTransport, ServesManyThreadsAtOnce) {
    EchoServer server;
    auto transport = testTransport({server.resolveEntry()});
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The loop changes t while the threads run, so each takes its own copy. What is captured
        // by reference outlives the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                auto response = transport->data(get(server.url("/t" + std::to_string(t))), {});
                if (response && response->status == 200 && response->body == "ok") ++answered;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Eight threads with five requests each make 40, and the server's own count shows that none
    // was sent twice.
    EXPECT_EQ(answered.load(), 40);
    EXPECT_EQ(server.requests().size(), 40u);
}

// --- Uploads.

// A file of pseudo-random bytes in the test's own temporary folder, and its digest.
struct TestFile {
    std::filesystem::path path;
    std::string sha256;
};

// The bytes are hashed as they are written, so the digest is known without reading the file back
// or holding it whole.
TestFile writeTestFile(const std::string& name, std::uint64_t size) {
    TestFile file{std::filesystem::temp_directory_path() / name, {}};
    std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
    Sha256 hash;
    // 131072 words of 8 bytes make a block of 1 MiB.
    std::vector<std::uint64_t> block(1 << 17);
    // The fixed start value gives the same bytes on each run. It must not be 0, because the shifts
    // and XORs below would then yield nothing but zeros.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (std::uint64_t written = 0; written < size;) {
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // The last block is cut to what is left: a size of 1000 writes 1000 bytes of one block,
        // and 256 MiB takes 256 full blocks.
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(block.size() * 8, size - written));
        std::string_view bytes(reinterpret_cast<const char*>(block.data()), length);
        out.write(bytes.data(), static_cast<std::streamsize>(length));
        hash.update(bytes);
        written += length;
    }
    file.sha256 = hexEncode(hash.finish());
    // The stream is flushed and closed as the function returns, so the caller finds the whole file
    // on disk.
    return file;
}

// The size becomes the Content-Length as given and is not compared with any file here, so a test
// can announce a wrong one.
HTTPRequest uploadRequest(const FakeUploadReceiver& receiver, std::uint64_t size) {
    return HTTPRequest("POST", *Url::parse(receiver.url("/_system/device/uploads/phone-1/slot-1")),
                       {{"Accept", "application/json"},
                        {"Content-Type", "application/octet-stream"},
                        {"Content-Length", std::to_string(size)},
                        {"Authorization", "Bearer slot-token"}},
                       {}, 60s);
}

TEST(DeviceHTTPTransportUpload, StreamsALargeFileWithoutHoldingIt) {
    constexpr std::uint64_t size = 256ULL * 1024 * 1024;
    const TestFile file = writeTestFile("upload-256MiB.bin", size);
    FakeUploadReceiver receiver;
    auto transport = testTransport({receiver.resolveEntry()});
    // Warm up once, so that the first TLS connection's buffers are not counted.
    const TestFile small = writeTestFile("upload-small.bin", 1000);
    ASSERT_TRUE(transport->upload(uploadRequest(receiver, 1000), small.path, {}));

    // Started only after both files are written and the warm-up is done, so that their memory does
    // not count as growth.
    ResidentMemoryWatch watch;
    auto response = transport->upload(uploadRequest(receiver, size), file.path, {});
    const long peak = watch.stop();
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "{\"received\":268435456}");

    auto uploads = receiver.uploads();
    // The warm-up is the first entry and the large file the second.
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1].method, "POST");
    EXPECT_EQ(uploads[1].receivedBytes, size);
    EXPECT_EQ(uploads[1].sha256, file.sha256);
    // Growth is the peak during the upload less the level before it. Reading the whole file into
    // memory would add about 256 MiB, far above the 16 MiB allowed below.
    const long growthKiB = peak - watch.baselineKiB();
    RecordProperty("residentGrowthKiB", static_cast<int>(growthKiB));
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's allocator keeps freed memory in quarantine: resident
    // size measures it, not the transport. The bytes above still count.
    (void)growthKiB;
#else
    EXPECT_LT(growthKiB, 16 * 1024) << "resident memory grew by " << growthKiB << " KiB";
#endif
    std::filesystem::remove(file.path);
}

TEST(DeviceHTTPTransportUpload, RefusesAMissingFileOrAWrongLength) {
    FakeUploadReceiver receiver;
    auto transport = testTransport({receiver.resolveEntry()});
    const TestFile file = writeTestFile("upload-length.bin", 4096);

    auto missing = transport->upload(uploadRequest(receiver, 4096),
                                     std::filesystem::temp_directory_path() / "no-such-file", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), TransportFailure::fileUnreadable);
    // On Linux a folder can be opened for reading like a file, so a successful open alone does not
    // prove that there is something to send.
    auto folder = transport->upload(uploadRequest(receiver, 4096), std::filesystem::temp_directory_path(), {});
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), TransportFailure::fileUnreadable);
    // The header announces 4095 bytes and the file has 4096, so the body could not match what was
    // announced.
    auto wrongLength = transport->upload(uploadRequest(receiver, 4095), file.path, {});
    ASSERT_FALSE(wrongLength);
    EXPECT_EQ(wrongLength.error(), TransportFailure::invalidRequest);
    EXPECT_TRUE(receiver.uploads().empty());

    // PUT streams the same way; the request's own body is not sent.
    HTTPRequest put = uploadRequest(receiver, 4096);
    put.method = "PUT";
    put.body = "ignored";
    auto sent = transport->upload(put, file.path, {});
    ASSERT_TRUE(sent) << sent.error();
    // This is the receiver's first upload, since the three refused calls left none behind.
    ASSERT_EQ(receiver.uploads().size(), 1u);
    EXPECT_EQ(receiver.uploads()[0].method, "PUT");
    EXPECT_EQ(receiver.uploads()[0].sha256, file.sha256);
}

}  // namespace
}  // namespace velmora
