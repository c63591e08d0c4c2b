// A fake owner's computer and control origin to run the application
// against: the test servers on fixed local ports, until SIGINT or SIGTERM.
// scripts/run.sh starts it inside a private mount namespace in which the
// servers' names resolve to 127.0.0.1 and their authority is trusted.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/FakeApprovals.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/FakeControlOrigin.h"
#include "tests/support/FakeUploads.h"
#include "tests/support/TestCertificates.h"

using namespace velmora;

namespace {

// The two default ports differ so that both servers can listen at once. caOut has no default,
// which makes --ca-out the one required flag.
struct Arguments {
    int controlPort = 8443;
    int computerPort = 8444;
    std::filesystem::path caOut;
    int delayMilliseconds = 0;
    std::vector<std::string> waiting;
};

// Returns the exit status for main to pass on: 2 for a bad command line, as against 1 when the
// certificate file cannot be written.
int usage() {
    std::cerr << "usage: velmora-fake-computer --ca-out FILE [--control-port N] [--computer-port N]\n"
                 "                             [--delay-ms N] [--waiting LABEL]...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    for (int index = 1; index < argc; ++index) {
        const std::string_view flag = argv[index];
        // Each flag takes a value, so a last argument standing alone is an error even when the
        // flag is known.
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
    // New threads inherit this mask. A thread started before it could take SIGTERM with its
    // default action, which ends the process without the sigwait below returning.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const auto& certificates = TestCertificates::shared();
    {
        // The stream lives only in this block, so the file is closed before the servers are built
        // and "ready" is printed.
        std::ofstream ca(arguments.caOut);
        ca << certificates.caPEM();
        if (!ca) {
            std::cerr << "cannot write " << arguments.caOut << "\n";
            return 1;
        }
    }

    // Comes first because the computer's options need its origin. Locals are destroyed in reverse
    // order, so uploads and approvals go before the computer they were given.
    FakeControlOrigin control(TestCertificates::controlHost, arguments.controlPort);
    FakeComputer::Options options;
    options.controlOrigin = control.origin();
    options.port = arguments.computerPort;
    options.ownerEmail = "owner@example.test";
    FakeComputer computer(options);
    FakeApprovals approvals(computer);
    std::vector<FakeApprovals::Waiting> waiting;
    for (const auto& label : arguments.waiting) waiting.push_back({label, 600});
    approvals.setWaiting(waiting);
    FakeUploads uploads(computer);
    control.offerSignIn(computer);
    const auto delay = std::chrono::milliseconds(arguments.delayMilliseconds);
    control.setAnswerDelay(delay);
    computer.setAnswerDelay(delay);

    // std::endl flushes, so a script reading through a pipe sees "ready" before the process blocks
    // in sigwait.
    std::cout << "control " << control.origin() << "\ncomputer " << computer.origin() << "\nready" << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    // Returning from main runs the servers' destructors, which the default action of a signal
    // would skip.
    return 0;
}
