// A fake owner's computer and control origin to run the application
// against: the test servers on fixed local ports, until SIGINT or SIGTERM.
// scripts/run.sh starts it inside a private mount namespace in which the
// servers' names resolve to 127.0.0.1 and their authority is trusted.
// With --state it keeps its authority and the devices it signed in in that
// folder, so that a device signed in at one run still is at the next.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "tests/support/FakeApprovals.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/FakeComputerState.h"
#include "tests/support/FakeControlOrigin.h"
#include "tests/support/FakeUploads.h"
#include "tests/support/TestCertificates.h"

using namespace velmora;

namespace {

struct Arguments {
    int controlPort = 8443;
    int computerPort = 8444;
    std::filesystem::path caOut;
    int delayMilliseconds = 0;
    std::vector<std::string> waiting;
    std::filesystem::path uploadsOut;
    std::filesystem::path state;
};

// Copies each upload whose bytes have arrived into `folder` under its file
// name, so that programs outside this process can see what the computer
// holds. The file appears whole (renamed into place).
void copyUploads(const FakeUploads& uploads, const std::filesystem::path& folder, std::stop_token stop) {
    std::set<std::string> copied;
    while (!stop.stop_requested()) {
        for (const auto& upload : uploads.uploads()) {
            if (upload.deliveries == 0 || !upload.receivedBody || copied.contains(upload.operationID)) continue;
            const auto name = std::filesystem::path(upload.filename).filename();
            if (name.empty() || name == "." || name == "..") continue;
            const auto partial = folder / ("." + upload.operationID + ".partial");
            {
                std::ofstream out(partial, std::ios::binary);
                out << *upload.receivedBody;
                if (!out) continue;
            }
            std::error_code error;
            std::filesystem::rename(partial, folder / name, error);
            if (!error) copied.insert(upload.operationID);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int usage() {
    std::cerr << "usage: velmora-fake-computer --ca-out FILE [--control-port N] [--computer-port N]\n"
                 "                             [--delay-ms N] [--waiting LABEL]... [--uploads-out DIR]\n"
                 "                             [--state DIR]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    for (int index = 1; index < argc; ++index) {
        const std::string_view flag = argv[index];
        if (index + 1 >= argc) return usage();
        const char* value = argv[++index];
        if (flag == "--control-port") {
            arguments.controlPort = std::atoi(value);
        } else if (flag == "--computer-port") {
            arguments.computerPort = std::atoi(value);
        } else if (flag == "--ca-out") {
            arguments.caOut = value;
        } else if (flag == "--delay-ms") {
            arguments.delayMilliseconds = std::atoi(value);
        } else if (flag == "--waiting") {
            arguments.waiting.emplace_back(value);
        } else if (flag == "--uploads-out") {
            arguments.uploadsOut = value;
        } else if (flag == "--state") {
            arguments.state = value;
        } else {
            return usage();
        }
    }
    if (arguments.caOut.empty()) return usage();

    // Block the stop signals before any server thread starts, then wait for one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Before the certificates are made: they are issued from a kept authority.
    std::optional<FakeComputerState> state;
    std::mutex saving;
    if (!arguments.state.empty()) {
        std::error_code error;
        auto opened = FakeComputerState::open(std::filesystem::absolute(arguments.state, error));
        if (error || !opened) {
            std::cerr << "velmora-fake-computer: cannot use the state folder " << arguments.state << "\n";
            return 1;
        }
        state = std::move(*opened);
        if (state->found() == FakeComputerState::Found::unreadable)
            std::cerr << "velmora-fake-computer: " << state->file()
                      << " does not read; starting afresh, every device must sign in again\n";
        if (state->authority && !TestCertificates::adoptAuthority(*state->authority))
            std::cerr << "velmora-fake-computer: the kept authority ends soon or does not read; making a new one\n";
    }
    const auto& certificates = TestCertificates::shared();
    {
        std::ofstream ca(arguments.caOut);
        ca << certificates.caPEM();
        if (!ca) {
            std::cerr << "cannot write " << arguments.caOut << "\n";
            return 1;
        }
    }

    FakeControlOrigin control(TestCertificates::controlHost, arguments.controlPort);
    FakeComputer::Options options;
    options.controlOrigin = control.origin();
    options.port = arguments.computerPort;
    options.ownerEmail = "owner@example.test";
    FakeComputer computer(options);
    if (state) {
        state->authority = certificates.authority();
        computer.restoreGrants(state->grants);
        // Saved before the answer that hands new tokens out, so that what a
        // device keeps is never newer than what is kept here.
        computer.onGrantsChanged([&] {
            std::lock_guard lock(saving);
            state->grants = computer.grants();
            if (!state->save()) std::cerr << "velmora-fake-computer: cannot save " << state->file() << "\n";
        });
        if (!state->save()) {
            std::cerr << "velmora-fake-computer: cannot save " << state->file() << "\n";
            return 1;
        }
    }
    FakeApprovals approvals(computer);
    std::vector<FakeApprovals::Waiting> waiting;
    for (const auto& label : arguments.waiting) waiting.push_back({label, 600});
    approvals.setWaiting(waiting);
    FakeUploads uploads(computer);
    // The Home page's own document without the session gate: what the
    // start-up benchmark's plain WebKitGTK peer loads.
    computer.addEndpoint({
        .name = "open-home",
        .pathPattern = "/open-home",
        .methods = {"GET"},
        .check = nullptr,
        .respond =
            [](const RecordedRequest&) {
                const std::string name = "computer.example.test";
                return FakeAnswer::text(200,
                                        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Home</title>"
                                        "</head>\n<body>\n<h1 id=\"computer\">" + name + "</h1>\n<p>The pages of " +
                                            name + ".</p>\n<a id=\"links\" href=\"/pages/links\">Links</a>\n"
                                            "<a id=\"frames\" href=\"/pages/frames\">Frames</a>\n</body></html>\n",
                                        "text/html; charset=utf-8");
            },
    });
    control.offerSignIn(computer);
    const auto delay = std::chrono::milliseconds(arguments.delayMilliseconds);
    control.setAnswerDelay(delay);
    computer.setAnswerDelay(delay);

    std::jthread copier;
    if (!arguments.uploadsOut.empty()) {
        std::filesystem::create_directories(arguments.uploadsOut);
        copier = std::jthread([&](std::stop_token stop) { copyUploads(uploads, arguments.uploadsOut, stop); });
    }

    std::cout << "control " << control.origin() << "\ncomputer " << computer.origin() << "\nready" << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    return 0;
}
