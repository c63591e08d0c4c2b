/*
 * Runs an HTTPS server on a thread of its own and notes what arrived. The constructor prepares TLS
 * and routes, binds a port, starts the thread and returns once the server is running. Each POST or
 * PUT then goes through receive, which adds one record to a list under the mutex, and uploads
 * hands out a copy of that list. The destructor stops the server and joins the thread before the
 * shared state goes away.
 */
#include "tests/support/FakeUploadReceiver.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "VelmoraDomain/base/Crypto.h"

namespace velmora {

struct FakeUploadReceiver::Implementation {
    Options options;
    std::unique_ptr<httplib::SSLServer> server;
    int port = 0;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<Upload> uploads;

    // Builds the record in a local variable and streams the body without the lock, so a slow
    // upload does not hold up others or a call to uploads.
    void receive(const httplib::Request& request, httplib::Response& response,
                 const httplib::ContentReader& reader) {
        Upload upload;
        upload.method = request.method;
        upload.path = request.path;
        for (const auto& [name, value] : request.headers) upload.headers.emplace_back(name, value);
        std::optional<Sha256> hash;
        if (options.hashBodies) hash.emplace();
        // Called once per piece of the body: pieces of 4096 and 100 bytes make receivedBytes 4196.
        // Returning true asks for the next piece.
        reader([&](const char* data, size_t length) {
            upload.receivedBytes += length;
            if (hash) hash->update(std::string_view(data, length));
            return true;
        });
        if (hash) upload.sha256 = hexEncode(hash->finish());
        response.status = 200;
        response.set_content("{\"received\":" + std::to_string(upload.receivedBytes) + "}", "application/json");
        // The record is stored before the handler returns, and the library sends the response
        // after that, so a client that has its answer can find its upload in the list.
        std::lock_guard lock(mutex);
        uploads.push_back(std::move(upload));
    }
};

FakeUploadReceiver::FakeUploadReceiver() : FakeUploadReceiver(Options{}) {}

FakeUploadReceiver::FakeUploadReceiver(Options options) : implementation_(std::make_unique<Implementation>()) {
    auto& self = *implementation_;
    self.options = std::move(options);
    const TestLeaf& leaf = TestCertificates::shared().computer();
    self.server = std::make_unique<httplib::SSLServer>(leaf.certificate(), leaf.privateKey());
    if (!self.server->is_valid()) throw std::runtime_error("upload receiver: TLS setup failed");
    self.server->set_keep_alive_timeout(1);
    self.server->set_tcp_nodelay(true);
    self.server->set_read_timeout(30, 0);
    // Sets the library's body limit as high as it goes, so that size alone does not get an upload
    // refused.
    self.server->set_payload_max_length(std::numeric_limits<size_t>::max());
    // The reference stays good because the implementation lives on the heap and stop joins the
    // server thread before it is freed.
    auto handler = [&self](const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& reader) { self.receive(request, response, reader); };
    self.server->Post(".*", handler);
    self.server->Put(".*", handler);
    // Binding before the thread starts makes the port known here, with no need to wait for the
    // thread to report it.
    self.port = self.server->bind_to_any_port("127.0.0.1");
    if (self.port <= 0) throw std::runtime_error("upload receiver: no port");
    httplib::SSLServer* server = self.server.get();
    self.thread = std::thread([server] { server->listen_after_bind(); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // A throwing constructor does not run the destructor, and destroying a thread that is
            // still joinable ends the program, so the thread is joined first.
            stop();
            throw std::runtime_error("upload receiver: did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FakeUploadReceiver::~FakeUploadReceiver() { stop(); }

// A second call, such as the destructor's after an explicit stop, finds nothing left to join.
void FakeUploadReceiver::stop() {
    auto& self = *implementation_;
    if (self.server) self.server->stop();
    if (self.thread.joinable()) self.thread.join();
}

int FakeUploadReceiver::port() const { return implementation_->port; }

const std::string& FakeUploadReceiver::host() const { return implementation_->options.host; }

std::string FakeUploadReceiver::url(const std::string& path) const {
    return "https://" + host() + ":" + std::to_string(port()) + path;
}

std::string FakeUploadReceiver::resolveEntry() const {
    return host() + ":" + std::to_string(port()) + ":127.0.0.1";
}

std::vector<FakeUploadReceiver::Upload> FakeUploadReceiver::uploads() const {
    std::lock_guard lock(implementation_->mutex);
    return implementation_->uploads;
}

}  // namespace velmora
