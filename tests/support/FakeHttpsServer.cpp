/*
 * Runs an HTTPS server on a background thread and answers from a table of endpoints. httplib
 * accepts each connection and reads it through a stream that copies the decrypted bytes; the
 * handler builds its record from that copy, picks an endpoint and takes a queued or default
 * answer. It stores the record, waits out the delay and lets httplib write. One mutex guards the
 * table, queues, records, delay and stop flag, and is released while checks and responders run.
 * Stopping sets the flag and wakes delayed answers before it joins the thread.
 */
#include "tests/support/FakeHttpsServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/ssl.h>

namespace velmora {
namespace {

using SteadyClock = std::chrono::steady_clock;
// The longest single poll, and so roughly how long a blocked wait needs to notice that the
// listening socket is gone.
constexpr auto pollSlice = std::chrono::milliseconds(50);
// Caps both an answer's delay and the gap between pieces: a scripted 30 s becomes 10 s.
constexpr auto longestDelay = std::chrono::seconds(10);

// The bytes read for the request being served on this thread. httplib keeps
// headers in a sorted map and decodes the target, so the record is made from
// these instead.
struct Capture {
    std::string raw;
    // Set by the handler to cut the connection: the stream then refuses writes and no TLS closing
    // message is sent.
    bool drop = false;
};
// Null except while process_request runs. The handler is called inside it on the same thread,
// which is how it reaches the bytes that httplib does not pass on.
thread_local Capture* currentCapture = nullptr;

// A TLS connection as an httplib stream that keeps a copy of every byte it
// hands to the parser. Every wait is sliced so that a stopping server is
// noticed within a slice.
class RecordingTlsStream final : public httplib::Stream {
public:
    // Listening is the server's own socket variable, held by reference so that each wait sees it
    // turn invalid when the server stops.
    RecordingTlsStream(SSL* ssl, int socket, const std::atomic<socket_t>& listening,
                       Capture& capture, std::chrono::seconds readTimeout, std::chrono::seconds writeTimeout)
        : ssl_(ssl),
          socket_(socket),
          listening_(listening),
          capture_(capture),
          readTimeout_(readTimeout),
          writeTimeout_(writeTimeout) {}

    bool is_readable() const override {
        // Bytes OpenSSL has already decrypted no longer make the socket readable, so polling alone
        // could wait for data that is already here.
        return SSL_pending(ssl_) > 0 || waitUntil(POLLIN, SteadyClock::now() + readTimeout_);
    }
    bool is_writable() const override {
        return !capture_.drop && waitUntil(POLLOUT, SteadyClock::now() + writeTimeout_);
    }

    ssize_t read(char* buffer, size_t size) override {
        // One deadline covers the whole call; retries do not extend it.
        auto deadline = SteadyClock::now() + readTimeout_;
        int length = static_cast<int>(std::min<size_t>(size, INT_MAX));
        while (true) {
            int n = SSL_read(ssl_, buffer, length);
            if (n > 0) {
                // Only bytes really handed over are copied, so the capture matches what the parser
                // saw.
                capture_.raw.append(buffer, static_cast<size_t>(n));
                return n;
            }
            int error = SSL_get_error(ssl_, n);
            // The peer closed TLS in an orderly way, which is end of stream (0) and not an error
            // (-1).
            if (error == SSL_ERROR_ZERO_RETURN) return 0;
            if (!waitAfter(error, deadline)) return -1;
        }
    }

    // Writes everything or fails. After a "want" result `done` has not moved, so the retry passes
    // the same buffer and length, as OpenSSL expects. One deadline covers all the chunks.
    ssize_t write(const char* buffer, size_t size) override {
        if (capture_.drop) return -1;
        auto deadline = SteadyClock::now() + writeTimeout_;
        size_t done = 0;
        while (done < size) {
            int n = SSL_write(ssl_, buffer + done, static_cast<int>(std::min<size_t>(size - done, INT_MAX)));
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (!waitAfter(SSL_get_error(ssl_, n), deadline)) return -1;
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address(getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address(getsockname, ip, port);
    }
    socket_t socket() const override { return socket_; }

    // The socket does not block, so SSL_accept is called again after each wait until it reports 1.
    // A client that stays silent is given up after the read timeout.
    bool handshake() {
        auto deadline = SteadyClock::now() + readTimeout_;
        while (true) {
            int result = SSL_accept(ssl_);
            if (result == 1) return true;
            if (!waitAfter(SSL_get_error(ssl_, result), deadline)) return false;
        }
    }

    // Whether another request starts within the keep-alive time.
    bool waitForRequest(std::chrono::seconds keepAlive) const {
        return SSL_pending(ssl_) > 0 || waitUntil(POLLIN, SteadyClock::now() + keepAlive);
    }

private:
    // The direction to wait for comes from the error, not from the call that failed, because a TLS
    // read may need to write and the reverse. Other errors are final and end the caller's loop.
    bool waitAfter(int sslError, SteadyClock::time_point deadline) const {
        if (sslError == SSL_ERROR_WANT_READ) return waitUntil(POLLIN, deadline);
        if (sslError == SSL_ERROR_WANT_WRITE) return waitUntil(POLLOUT, deadline);
        return false;
    }

    bool waitUntil(short events, SteadyClock::time_point deadline) const {
        while (listening_.load() != INVALID_SOCKET) {
            auto now = SteadyClock::now();
            if (now >= deadline) return false;
            // With 120 ms left the polls last about 50, 50 and 20 ms, checking the listening
            // socket between them.
            auto slice = std::min<SteadyClock::duration>(pollSlice, deadline - now);
            pollfd descriptor{socket_, events, 0};
            // Rounded up: 0.3 ms left would otherwise truncate to 0 and make the loop spin until
            // the deadline.
            int ready = ::poll(&descriptor, 1,
                               static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
            // Hang-ups and socket errors count as ready too; the next SSL call reports them.
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
        return false;
    }

    template <typename Function>
    void address(Function function, std::string& ip, int& port) const {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        // On failure ip and port keep the caller's values.
        if (function(socket_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return;
        char text[INET6_ADDRSTRLEN] = {};
        if (storage.ss_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (storage.ss_family == AF_INET6) {
            auto* in = reinterpret_cast<sockaddr_in6*>(&storage);
            inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
            port = ntohs(in->sin6_port);
        }
        ip = text;
    }

    // Borrowed, like the socket: process_and_close_socket frees and closes both after the stream
    // is gone.
    SSL* ssl_;
    int socket_;
    const std::atomic<socket_t>& listening_;
    Capture& capture_;
    std::chrono::seconds readTimeout_;
    std::chrono::seconds writeTimeout_;
};

// httplib's TLS server with its connection loop replaced by one that reads
// through RecordingTlsStream; parsing, routing and writing stay httplib's.
class RecordingServer final : public httplib::SSLServer {
public:
    RecordingServer(X509* certificate, EVP_PKEY* key) : httplib::SSLServer(certificate, key) {}

private:
    // Carries one connection from handshake to close and returns whether the handshake succeeded.
    // The socket is made non-blocking first, since a blocking SSL call would not return to the
    // sliced waits and could hold up a stop.
    bool process_and_close_socket(socket_t socket) override {
        ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
        SSL* ssl = SSL_new(ssl_context());
        bool served = false;
        // If either call fails, the code falls through to the cleanup, which still closes the
        // socket.
        if (ssl != nullptr && SSL_set_fd(ssl, socket) == 1) {
            Capture capture;
            RecordingTlsStream stream(ssl, socket, svr_sock_, capture, std::chrono::seconds(read_timeout_sec_),
                                      std::chrono::seconds(write_timeout_sec_));
            served = stream.handshake();
            size_t remaining = keep_alive_max_count_;
            while (served && remaining > 0 && svr_sock_.load() != INVALID_SOCKET &&
                   stream.waitForRequest(std::chrono::seconds(keep_alive_timeout_sec_))) {
                // Without this the second request on a connection would be recorded with the first
                // one's bytes in front.
                capture.raw.clear();
                capture.drop = false;
                currentCapture = &capture;
                bool closed = false;
                // On the last permitted request httplib is told to close the connection, so the
                // client does not expect to reuse it.
                bool processed = process_request(stream, remaining == 1, closed,
                                                 [ssl](httplib::Request& request) { request.ssl = ssl; });
                currentCapture = nullptr;
                if (!processed || closed || capture.drop) break;
                --remaining;
            }
            // A normal end sends the TLS closing message. A dropped connection skips it, so the
            // client sees it cut off.
            if (served && !capture.drop) SSL_shutdown(ssl);
        }
        // SSL_set_fd leaves the descriptor open when the SSL object is freed, hence the separate
        // close below.
        if (ssl != nullptr) SSL_free(ssl);
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        return served;
    }
};

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char may hold.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// {"GET", "POST"} becomes "GET, POST", the form the Allow header takes.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

}  // namespace

// Lives on the heap at a fixed address, so the server thread's handlers can keep references to it
// until stop() has joined that thread.
struct FakeHttpsServer::Implementation {
    struct Entry {
        FakeEndpoint endpoint;
        // Compiled once when the endpoint is added, not for each request.
        std::regex pattern;
    };

    std::string host;
    // Written before the server thread starts and not changed later, so it is read without the
    // lock.
    int port = 0;
    std::unique_ptr<RecordingServer> server;
    std::thread thread;

    // Guards the fields below it, which test threads and connection threads share.
    mutable std::mutex mutex;
    std::condition_variable stopped;
    // Never reset, so a stopped server stays stopped.
    bool stopping = false;
    std::vector<Entry> endpoints;
    // Keyed by endpoint name; endpoints sharing a name share one queue.
    std::map<std::string, std::deque<FakeResponder>> queued;
    std::vector<RecordedRequest> recorded;
    std::chrono::milliseconds answerDelay{0};

    void handle(const httplib::Request& request, httplib::Response& response);
    FakeAnswer answer(RecordedRequest& record);
};

// Works on a copy of the endpoint taken under the lock. The check and the responder then run
// unlocked, so they may call back into the server without deadlock, and a concurrent setDefault
// cannot change the responder in use.
FakeAnswer FakeHttpsServer::Implementation::answer(RecordedRequest& record) {
    std::optional<FakeEndpoint> endpoint;
    {
        std::lock_guard lock(mutex);
        // Two endpoints may share a path with different methods (the
        // computer's exchange address takes the ticket POST and the redeem
        // GET); otherwise the first match answers, 405 included.
        for (const auto& entry : endpoints) {
            if (!std::regex_match(record.path, entry.pattern)) continue;
            const auto& methods = entry.endpoint.methods;
            const bool serves = std::find(methods.begin(), methods.end(), record.method) != methods.end();
            // The first match is kept as a fallback and replaced only by one that serves the
            // method. With POST and GET entries on one path, in that order, a GET moves on to the
            // second, while a DELETE stays with the first and gets 405 with "Allow: POST".
            if (!endpoint || serves) endpoint = entry.endpoint;
            if (serves) break;
        }
    }
    if (!endpoint) return FakeAnswer::error(404, "not_found", "no endpoint at " + record.path);
    record.endpoint = endpoint->name;
    if (std::find(endpoint->methods.begin(), endpoint->methods.end(), record.method) == endpoint->methods.end())
        return FakeAnswer::error(405, "method_not_allowed", record.method + " is not served here")
            .withHeader("Allow", joined(endpoint->methods));
    // Runs before the queue is touched, so a refusal leaves the scripted answers for later
    // requests. A null check accepts everything that got this far.
    if (endpoint->check) {
        if (auto refusal = endpoint->check(record)) return *refusal;
    }
    FakeResponder responder = endpoint->respond;
    {
        // Taking and removing happen under one lock, so two connections cannot get the same
        // scripted answer.
        std::lock_guard lock(mutex);
        auto& queue = queued[endpoint->name];
        if (!queue.empty()) {
            responder = std::move(queue.front());
            queue.pop_front();
        }
    }
    // Neither a queued nor a default answer exists; calling the empty function would throw
    // instead.
    if (!responder) return FakeAnswer::error(500, "server_error", "no answer for " + endpoint->name);
    try {
        return responder(record);
    } catch (const std::exception& error) {
        return FakeAnswer::error(500, "responder_failed", error.what());
    }
}

void FakeHttpsServer::Implementation::handle(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest record = RecordedRequest::parse(currentCapture != nullptr ? currentCapture->raw : std::string());
    // Taken from httplib because the raw bytes may still carry chunked framing.
    record.body = request.body;
    FakeAnswer reply = answer(record);
    // 0 marks a request whose connection was dropped without a status.
    record.answeredStatus = reply.dropConnection ? 0 : reply.status;

    std::unique_lock lock(mutex);
    // Stored before the delay, so a test can see the request while its answer is still held back.
    recorded.push_back(std::move(record));
    // The longer delay wins, up to the cap: 200 ms scripted with a 500 ms server delay waits 500
    // ms.
    auto delay = std::min<std::chrono::milliseconds>(std::max(reply.delay, answerDelay), longestDelay);
    // The wait releases the mutex, so other requests proceed meanwhile, and stop() ends it early.
    if (delay.count() > 0) stopped.wait_for(lock, delay, [this] { return stopping; });
    lock.unlock();

    if (reply.dropConnection) {
        if (currentCapture != nullptr) currentCapture->drop = true;
        // Does not reach the client, since the stream now refuses every write.
        response.status = 500;
        return;
    }
    response.status = reply.status;
    // Held back from the ordinary headers because set_content and set_content_provider take the
    // type as an argument.
    std::string contentType;
    for (const auto& [name, value] : reply.headers) {
        if (equalsIgnoringCase(name, "Content-Type"))
            contentType = value;
        else
            response.set_header(name, value);
    }
    if (!reply.pieceEnds.empty()) {
        // Each piece after the first waits its gap (cut short when the server
        // stops); the client sees the whole length from the start.
        auto body = std::make_shared<const std::string>(std::move(reply.body));
        const auto gap = std::min<std::chrono::milliseconds>(reply.pieceGap, longestDelay);
        // httplib calls the provider after handle() has returned, once per piece with the next
        // offset, so the lambda shares ownership of the body and copies the ends.
        response.set_content_provider(
            body->size(), contentType.empty() ? "application/octet-stream" : contentType,
            [this, body, ends = reply.pieceEnds, gap](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset > 0) {
                    std::unique_lock lock(mutex);
                    stopped.wait_for(lock, gap, [this] { return stopping; });
                    // Returning false aborts the transfer, leaving the client short of the
                    // announced length.
                    if (stopping) return false;
                }
                // Finds the first end beyond the offset, so the ends must ascend. For ends {3, 7}
                // and 10 bytes the pieces are 0-3, 3-7 and 7-10. Repeated ends are skipped, and an
                // end past the body is cut to its size.
                const auto end = std::ranges::upper_bound(ends, offset);
                const std::size_t until = end != ends.end() ? std::min(*end, body->size()) : body->size();
                return sink.write(body->data() + offset, until - offset);
            });
        return;
    }
    if (!contentType.empty())
        response.set_content(reply.body, contentType);
    else
        response.body = reply.body;
}

FakeHttpsServer::FakeHttpsServer(const TestLeaf& certificate, std::string host, int port)
    : implementation_(std::make_unique<Implementation>()) {
    auto& self = *implementation_;
    self.host = std::move(host);
    self.server = std::make_unique<RecordingServer>(certificate.certificate(), certificate.privateKey());
    if (!self.server->is_valid()) throw std::runtime_error("test server: TLS setup failed");
    // Short keep-alive so that stop() never waits for idle client connections.
    self.server->set_keep_alive_timeout(1);
    // Headers and body go out as separate writes; without this each answer
    // waits for a delayed acknowledgement.
    self.server->set_tcp_nodelay(true);
    self.server->set_read_timeout(5, 0);
    self.server->set_write_timeout(5, 0);

    // Capturing by reference is sound because the implementation does not move and outlives the
    // joined thread.
    auto handler = [&self](const httplib::Request& request, httplib::Response& response) {
        self.handle(request, response);
    };
    // In ECMAScript "." does not match a line break, which a decoded path can contain; this class
    // matches every character.
    const std::string everything = "[\\s\\S]*";
    // Everything goes to one handler, so the endpoint table, not httplib's routing, decides
    // between 404 and 405. httplib sends HEAD to the Get handler as well.
    self.server->Get(everything, handler);
    self.server->Post(everything, handler);
    self.server->Put(everything, handler);
    self.server->Patch(everything, handler);
    self.server->Delete(everything, handler);
    self.server->Options(everything, handler);

    if (port == 0) {
        self.port = self.server->bind_to_any_port("127.0.0.1");
    } else if (self.server->bind_to_port("127.0.0.1", port)) {
        self.port = port;
    }
    // Catches both failures: bind_to_any_port returns a negative value, and a refused fixed port
    // leaves 0.
    if (self.port <= 0) throw std::runtime_error("test server: no port");
    RecordingServer* server = self.server.get();
    self.thread = std::thread([server] { server->listen_after_bind(); });
    // stop() is only heard once the accept loop runs.
    auto deadline = SteadyClock::now() + std::chrono::seconds(10);
    while (!server->is_running()) {
        if (SteadyClock::now() > deadline) {
            // The destructor does not run when a constructor throws, and destroying a joinable
            // thread terminates the program, so the thread is joined here first.
            stop();
            throw std::runtime_error("test server: did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FakeHttpsServer::~FakeHttpsServer() { stop(); }

// Read once per answer after its responder has run; answers already waiting keep their old delay.
void FakeHttpsServer::setAnswerDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(implementation_->mutex);
    implementation_->answerDelay = delay;
}

// The flag is set under the mutex so that a waiter cannot test it and then miss the notification.
// Delayed answers must be woken before the join, which waits for the connections being served. A
// second call finds no thread to join.
void FakeHttpsServer::stop() {
    auto& self = *implementation_;
    {
        std::lock_guard lock(self.mutex);
        self.stopping = true;
    }
    self.stopped.notify_all();
    if (self.server) self.server->stop();
    if (self.thread.joinable()) self.thread.join();
}

int FakeHttpsServer::port() const { return implementation_->port; }

const std::string& FakeHttpsServer::host() const { return implementation_->host; }

std::string FakeHttpsServer::origin() const {
    return "https://" + implementation_->host + ":" + std::to_string(implementation_->port);
}

std::string FakeHttpsServer::url(const std::string& pathAndQuery) const { return origin() + pathAndQuery; }

std::string FakeHttpsServer::resolveEntry() const { return resolveEntry(implementation_->host); }

std::string FakeHttpsServer::resolveEntry(const std::string& otherHost) const {
    return otherHost + ":" + std::to_string(implementation_->port) + ":127.0.0.1";
}

const std::filesystem::path& FakeHttpsServer::caFile() { return TestCertificates::shared().caFile(); }

void FakeHttpsServer::addEndpoint(FakeEndpoint endpoint) {
    // Compiled before the lock is taken: an invalid pattern throws and leaves the table unchanged.
    std::regex pattern(endpoint.pathPattern);
    std::lock_guard lock(implementation_->mutex);
    implementation_->endpoints.push_back({std::move(endpoint), std::move(pattern)});
}

void FakeHttpsServer::enqueue(const std::string& endpoint, FakeAnswer answer) {
    // Wrapped as a responder that returns a copy, so the queue holds a single type.
    enqueue(endpoint, [answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

// The name is not checked against the table, so answers may be queued before their endpoint is
// added.
void FakeHttpsServer::enqueue(const std::string& endpoint, FakeResponder responder) {
    std::lock_guard lock(implementation_->mutex);
    implementation_->queued[endpoint].push_back(std::move(responder));
}

void FakeHttpsServer::setDefault(const std::string& endpoint, FakeResponder responder) {
    std::lock_guard lock(implementation_->mutex);
    // Changes only the first entry with this name; an unknown name throws, so a misspelt one fails
    // the test at once.
    for (auto& entry : implementation_->endpoints) {
        if (entry.endpoint.name == endpoint) {
            entry.endpoint.respond = std::move(responder);
            return;
        }
    }
    throw std::invalid_argument("test server: no endpoint named " + endpoint);
}

std::size_t FakeHttpsServer::pendingAnswers(const std::string& endpoint) const {
    std::lock_guard lock(implementation_->mutex);
    // Uses find because operator[] would insert an empty queue, which a const method cannot do.
    auto found = implementation_->queued.find(endpoint);
    return found == implementation_->queued.end() ? 0 : found->second.size();
}

std::vector<RecordedRequest> FakeHttpsServer::requests() const {
    std::lock_guard lock(implementation_->mutex);
    // Returns a copy, so the caller can walk it while the server goes on recording.
    return implementation_->recorded;
}

std::vector<RecordedRequest> FakeHttpsServer::requests(const std::string& endpoint) const {
    std::lock_guard lock(implementation_->mutex);
    std::vector<RecordedRequest> matching;
    for (const auto& request : implementation_->recorded)
        if (request.endpoint == endpoint) matching.push_back(request);
    return matching;
}

std::size_t FakeHttpsServer::requestCount(const std::string& endpoint) const {
    // Takes no lock itself: requests() does, and the mutex is not recursive.
    return requests(endpoint).size();
}

// Leaves queued answers, endpoints and the delay as they are.
void FakeHttpsServer::clearRequests() {
    std::lock_guard lock(implementation_->mutex);
    implementation_->recorded.clear();
}

}  // namespace velmora
