#pragma once

#include <cstddef>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/FakeAnswer.h"
#include "tests/support/FakeEndpoint.h"
#include "tests/support/RecordedRequest.h"
#include "tests/support/TestCertificates.h"

namespace velmora {

// An HTTPS server on 127.0.0.1 at an ephemeral port, serving a table of
// endpoints on a thread of its own. It records every request from the bytes
// on the wire (headers in arrival order), answers each endpoint from a queue
// of scripted answers and otherwise from the endpoint's default, and stops
// in its destructor. Clients reach it by resolving its host name to
// 127.0.0.1 (libcurl: CURLOPT_RESOLVE with resolveEntry()) and trusting
// caFile(). A subclass whose handlers read its own members calls stop() in
// its destructor.
class FakeHttpsServer {
public:
    // Listens on 127.0.0.1 at `port`, or at a free port when 0.
    FakeHttpsServer(const TestLeaf& certificate, std::string host, int port = 0);
    virtual ~FakeHttpsServer();
    FakeHttpsServer(const FakeHttpsServer&) = delete;
    FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;

    int port() const;
    const std::string& host() const;
    // "https://<host>:<port>", without a final "/".
    std::string origin() const;
    // origin() followed by a path (and query) starting with "/".
    std::string url(const std::string& pathAndQuery) const;
    // "<host>:<port>:127.0.0.1", for CURLOPT_RESOLVE; another name served
    // here (such as "a1.computer.example.test") may be given.
    std::string resolveEntry() const;
    std::string resolveEntry(const std::string& otherHost) const;
    // The authority a client must trust: the test CA.
    static const std::filesystem::path& caFile();

    // Adds to the table; the first endpoint whose pattern matches a path and
    // that serves the request's method wins; when none serves the method, the
    // first whose pattern matches answers (405).
    void addEndpoint(FakeEndpoint endpoint);
    // Queues answers for the endpoint's next acceptable requests, in order;
    // a refused request (wrong method, failed check) takes none.
    void enqueue(const std::string& endpoint, FakeAnswer answer);
    void enqueue(const std::string& endpoint, FakeResponder responder);
    // Replaces the endpoint's default answer.
    void setDefault(const std::string& endpoint, FakeResponder responder);
    // Scripted answers not yet taken.
    std::size_t pendingAnswers(const std::string& endpoint) const;

    // Every request so far, in arrival order; or only those one endpoint took
    // (refused ones included: see answeredStatus). A request is recorded
    // before its answer is sent, so it is there once the client has an answer.
    // Bodies are kept whole: meant for test-sized requests.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& endpoint) const;
    std::size_t requestCount(const std::string& endpoint) const;
    void clearRequests();

    // Every later answer waits at least this long (a slow computer).
    void setAnswerDelay(std::chrono::milliseconds delay);

    // Stops serving; open connections are closed. Idempotent.
    void stop();

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

}  // namespace velmora
