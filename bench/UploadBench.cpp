// Uploads one file to a local HTTPS receiver through the application's
// transport, and in the same run with "curl -T", and reports throughput and
// peak memory of both. bench/upload.sh runs it on a 1 GiB file.
//
// The receiver runs in a child process, so the memory measured here is the
// transport's alone; it counts bytes and keeps nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VelmoraApp/platform/DeviceHTTPTransport.h"
#include "tests/support/FakeUploadReceiver.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/TestCertificates.h"

namespace {

using velmora::DeviceHTTPTransport;
using velmora::FakeUploadReceiver;
using velmora::HTTPRequest;
using velmora::TestCertificates;
using velmora::Url;
using SteadyClock = std::chrono::steady_clock;

// Starts the receiver in a child; returns its port. The child stops when
// the write end of `stopPipe` closes.
int startReceiver(pid_t& child, int& stopWriter) {
    int portPipe[2];
    int stopPipe[2];
    // Both pipes must exist before the fork, so that parent and child inherit the same ends.
    if (::pipe(portPipe) != 0 || ::pipe(stopPipe) != 0) return -1;
    child = ::fork();
    if (child == 0) {
        ::close(portPipe[0]);
        ::close(stopPipe[1]);
        FakeUploadReceiver::Options options;
        options.hashBodies = false;
        FakeUploadReceiver receiver(options);
        int port = receiver.port();
        // The parent blocks on this value, so it cannot start an upload before the receiver has
        // its port.
        if (::write(portPipe[1], &port, sizeof port) != sizeof port) ::_exit(1);
        char byte;
        // Blocks until end of file, which comes only when no write end is left open; that is why
        // the child closed its own copy above.
        while (::read(stopPipe[0], &byte, 1) > 0) {
        }
        receiver.stop();
        // No static destructors: the certificate folder belongs to the parent.
        ::_exit(0);
    }
    ::close(portPipe[1]);
    ::close(stopPipe[0]);
    // The caller must keep this open for as long as it uploads. If the parent dies, the kernel
    // closes it and the child ends too.
    stopWriter = stopPipe[1];
    int port = -1;
    // The parent's write end is closed by now, so a child that died early, or a failed fork, gives
    // end of file and port -1 instead of a hang.
    if (::read(portPipe[0], &port, sizeof port) != sizeof port) port = -1;
    ::close(portPipe[0]);
    return port;
}

// User and system time together: 1 s + 250000 µs of user and 0 s + 500000 µs of system time give
// 1.75.
double cpuSecondsOf(const struct rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor time this thread has used so far, in seconds.
double threadCpuSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return cpuSecondsOf(usage);
}

struct CurlRun {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

// Runs the command through fork and exec and waits for it. The argv pointers borrow the strings in
// `arguments`, which outlive the call.
CurlRun runCurl(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto started = SteadyClock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    CurlRun run;
    // Wall time from before the fork to after the exit, so it includes starting the program, not
    // just the transfer.
    run.seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    // wait4 reports the usage of this one child, so the receiver and earlier rounds do not mix in;
    // Linux gives the peak in KiB.
    run.peakKiB = usage.ru_maxrss;
    run.cpuSeconds = cpuSecondsOf(usage);
    // Death by a signal counts as failure, as does the 127 from a program that could not be
    // executed.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// For example, 1073741824 bytes in 2 s are 512 MiB/s.
double mebibytesPerSecond(std::uintmax_t bytes, double seconds) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <file> [rounds]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path file = argv[1];
    const int rounds = argc == 3 ? std::atoi(argv[2]) : 5;
    // Read before the fork: file_size throws for a missing file, and no receiver child is waiting
    // yet.
    const std::uintmax_t size = std::filesystem::file_size(file);

    // The certificates are made before the fork, so that both processes share them.
    const TestCertificates& certificates = TestCertificates::shared();
    pid_t child = -1;
    int stopWriter = -1;
    const int port = startReceiver(child, stopWriter);
    if (port <= 0) {
        std::fprintf(stderr, "the receiver did not start\n");
        return 1;
    }
    const std::string host = TestCertificates::computerHost;
    // curl's host:port:address form sends the name to the loopback address, while the URL keeps
    // the host name that TLS checks against the certificate.
    const std::string resolve = host + ":" + std::to_string(port) + ":127.0.0.1";
    const std::string url = "https://" + host + ":" + std::to_string(port) + "/upload";

    curl_global_init(CURL_GLOBAL_DEFAULT);
    int failures = 0;
    {
        // The transport lives in this inner block so that it is destroyed before
        // curl_global_cleanup below.
        DeviceHTTPTransport::Options options;
        options.caFile = certificates.caFile();
        options.resolve = {resolve};
        // Matches "--noproxy *" in the curl command, so that neither side goes through a proxy set
        // in the environment.
        options.useEnvironmentProxy = false;
        DeviceHTTPTransport transport(options);
        const HTTPRequest request("POST", *Url::parse(url),
                                  {{"Accept", "application/json"},
                                   {"Content-Type", "application/octet-stream"},
                                   {"Content-Length", std::to_string(size)}},
                                  {}, std::chrono::seconds(60));
        const std::vector<std::string> curlCommand = {
            "curl", "-sS", "-o", "/dev/null", "--noproxy", "*", "--cacert", certificates.caFile().string(),
            "--resolve", resolve, "-T", file.string(), url};

        std::printf("file: %ju bytes, %d rounds\n", size, rounds);
        std::vector<double> ratios;
        long worstGrowthKiB = 0;
        for (int round = 1; round <= rounds; ++round) {
            velmora::ResidentMemoryWatch watch;
            // Covers the calling thread only; work done on other threads would not show in this
            // figure.
            const double cpuBefore = threadCpuSeconds();
            const auto started = SteadyClock::now();
            auto response = transport.upload(request, file, {});
            const double seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
            const double cpu = threadCpuSeconds() - cpuBefore;
            const long peak = watch.stop();
            const long growth = peak - watch.baselineKiB();
            worstGrowthKiB = std::max(worstGrowthKiB, growth);
            // The receiver's count must equal the file size: for 1048576 bytes the body has to be
            // exactly {"received":1048576}.
            const bool ok = response && response->status == 200 &&
                            response->body == "{\"received\":" + std::to_string(size) + "}";

            const CurlRun curl = runCurl(curlCommand);
            // A round adds one failure at most, even when both uploads fail.
            if (!ok || !curl.ok) ++failures;
            const double ours = mebibytesPerSecond(size, seconds);
            const double theirs = mebibytesPerSecond(size, curl.seconds);
            // Above 1 the transport was faster: with the same size, 2.0 s against curl's 2.5 s
            // gives 1.25.
            ratios.push_back(ours / theirs);
            std::printf("round %d: transport %.3f s (%.0f MiB/s, processor %.3f s), resident %ld KiB at start, "
                        "+%ld KiB peak%s | curl -T %.3f s (%.0f MiB/s, processor %.3f s), peak %ld KiB%s | ratio %.3f\n",
                        round, seconds, ours, cpu, watch.baselineKiB(), growth, ok ? "" : " FAILED", curl.seconds,
                        theirs, curl.cpuSeconds, curl.peakKiB, curl.ok ? "" : " FAILED", ours / theirs);
        }
        // Sorted for the median: five rounds take index 2, the middle one; four rounds also take
        // index 2, the upper of the two middle values.
        std::sort(ratios.begin(), ratios.end());
        std::printf("median throughput ratio (transport / curl): %.3f; largest memory growth: %ld KiB\n",
                    ratios[ratios.size() / 2], worstGrowthKiB);
    }
    curl_global_cleanup();

    ::close(stopWriter);
    // The close above ends the child's read loop; waiting before it would block forever.
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only failed uploads decide the exit status; a low ratio or a large memory growth is printed
    // but does not change it.
    return failures == 0 ? 0 : 1;
}
