/*
 * Answers plain-http requests with one fixed page from a hook that runs ahead of httplib's
 * routing, so no routes are registered. The hook adds a record to a mutex-guarded list before the
 * page is sent. Construction binds a port, starts the accept thread and waits for it to run;
 * stopping ends the loop and joins the thread.
 */
#include "tests/support/FakePlainHttpServer.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

namespace velmora {

struct FakePlainHttpServer::Implementation {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Guards only the records; the port is fixed before the thread starts.
    mutable std::mutex mutex;
    std::vector<RecordedRequest> recorded;
};

FakePlainHttpServer::FakePlainHttpServer() : implementation_(std::make_unique<Implementation>()) {
    auto& self = *implementation_;
    // Short keep-alive so that stop() never waits for idle client connections.
    self.server.set_keep_alive_timeout(1);
    self.server.set_pre_routing_handler([&self](const httplib::Request& request, httplib::Response& response) {
        RecordedRequest record;
        record.endpoint = "plain";
        record.method = request.method;
        record.target = request.target;
        // "/a?b=1" splits into path "/a" and query "b=1". Without a "?" the position is npos, so
        // the path is the whole target.
        const auto question = request.target.find('?');
        record.path = request.target.substr(0, question);
        if (question != std::string::npos) record.query = request.target.substr(question + 1);
        record.host = request.get_header_value("Host");
        for (const auto& [name, value] : request.headers) record.headers.emplace_back(name, value);
        record.body = request.body;
        record.rawBody = request.body;
        record.answeredStatus = 200;
        {
            // Recorded before the answer goes out, so a client holding its answer can rely on the
            // record being there.
            std::lock_guard lock(self.mutex);
            self.recorded.push_back(std::move(record));
        }
        response.status = 200;
        response.set_content(
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Plain</title></head>"
            "<body><p id=\"plain\">Served over plain http.</p></body></html>\n",
            "text/html; charset=utf-8");
        // Ends processing here; routing would find no handler and answer 404.
        return httplib::Server::HandlerResponse::Handled;
    });
    self.port = self.server.bind_to_any_port("127.0.0.1");
    if (self.port <= 0) throw std::runtime_error("plain test server: no port");
    self.thread = std::thread([&self] { self.server.listen_after_bind(); });
    // stop() is only heard once the accept loop runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!self.server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // A throwing constructor skips the destructor, so the thread has to be joined before
            // leaving.
            stop();
            throw std::runtime_error("plain test server: did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FakePlainHttpServer::~FakePlainHttpServer() { stop(); }

// A repeated call, such as the destructor's after an explicit stop, finds the thread already
// joined.
void FakePlainHttpServer::stop() {
    auto& self = *implementation_;
    self.server.stop();
    if (self.thread.joinable()) self.thread.join();
}

int FakePlainHttpServer::port() const { return implementation_->port; }

std::string FakePlainHttpServer::url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(implementation_->port) + pathAndQuery;
}

std::vector<RecordedRequest> FakePlainHttpServer::requests() const {
    std::lock_guard lock(implementation_->mutex);
    return implementation_->recorded;
}

}  // namespace velmora
