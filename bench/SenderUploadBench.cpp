// Sends one large file the whole way the application does: stages it into an
// outbox, then has the computer sender ask for a slot, stream the payload
// through the live transport and follow the import, against the fake
// computer served from a child process (whose own memory holds the body and
// is not counted). Reports the send's time and how far this process's peak
// resident memory rose during the send and, in the same round, the time of
// "curl -T" sending the same file to a fresh slot of the same fake.
// bench/sender-upload.sh runs it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>
#include <string>

#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VelmoraApp/platform/DeviceHTTPTransport.h"
#include "VelmoraDomain/send/ComputerSender.h"
#include "VelmoraDomain/send/SendStaging.h"
#include "VelmoraDomain/send/UploadCalls.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/FakeUploads.h"
#include "tests/support/TestCertificates.h"

namespace {

using namespace velmora;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

// Starts the peak-memory count afresh from the current resident size.
void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

bool writeLine(int fd, const std::string& text) {
    const std::string line = text + "\n";
    return ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// The child: serves the fake computer until the parent closes its end.
[[noreturn]] void serve(int toParent, int fromParent) {
    {
        FakeComputer computer;
        FakeUploads uploads(computer);
        computer.editConfiguration([](nlohmann::json& document) { document["upload_max_bytes"] = 1LL << 40; });
        writeLine(toParent, std::to_string(computer.port()));
        writeLine(toParent, computer.issueTokens().accessToken);
        // The fake records every request whole: each byte from the parent
        // drops those of the round before, so rounds do not pile up gigabytes.
        char c = 0;
        while (::read(fromParent, &c, 1) > 0) computer.clearRequests();
        computer.stop();
    }
    ::_exit(0);
}

// Runs a command to its end; its wall time in seconds, or a negative number
// when it failed. Its standard output goes to `output`.
double timedRun(const std::vector<std::string>& arguments, const std::string& output) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (std::freopen(output.c_str(), "w", stdout) == nullptr) ::_exit(126);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FixedAccess final : public DeviceAccessProviding {
public:
    FixedAccess(WebOrigin computer, std::string token) : computer_(std::move(computer)), token_(std::move(token)) {}
    DeviceAccess deviceAccess(const std::optional<std::string>&) override {
        return DeviceAccess::available(computer_, token_);
    }

private:
    WebOrigin computer_;
    std::string token_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <file> <outbox folder> [rounds]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path source = argv[1];
    const velmora::SendOutboxStore outbox{std::filesystem::path(argv[2])};
    const int rounds = argc == 4 ? std::atoi(argv[3]) : 1;

    // Certificates and libcurl before the child is made and before any thread.
    const auto& certificates = velmora::TestCertificates::shared();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int up[2];
    int down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return 1;
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        ::close(up[0]);
        ::close(down[1]);
        serve(up[1], down[0]);
    }
    ::close(up[1]);
    ::close(down[0]);
    const std::string port = readLine(up[0]);
    const std::string token = readLine(up[0]);
    int exitCode = 1;
    {
        const std::string host = velmora::TestCertificates::computerHost;
        const std::string resolve = host + ":" + port + ":127.0.0.1";
        const auto origin = *velmora::WebOrigin::parse("https://" + host + ":" + port);
        const auto control = *velmora::WebOrigin::parse(std::string("https://") + velmora::TestCertificates::controlHost);
        velmora::DeviceHTTPTransport::Options options;
        options.caFile = certificates.caFile();
        options.resolve = {resolve};
        options.useEnvironmentProxy = false;
        auto transport = std::make_shared<velmora::DeviceHTTPTransport>(std::move(options));
        int pauses = 0;
        const velmora::ComputerSender sender(
            std::make_shared<FixedAccess>(origin, token), control, transport, outbox,
            velmora::ComputerSender::standardPatience,
            [&pauses](std::chrono::milliseconds, std::stop_token) { ++pauses; });

        const auto destination = sender.destination(origin, {});
        if (!destination || !destination->receivesFiles) {
            std::fprintf(stderr, "the fake computer takes no files\n");
        } else {
            const velmora::SendStaging staging(outbox, *destination);
            exitCode = 0;
            for (int round = 1; round <= rounds && exitCode == 0; ++round) {
                exitCode = 1;
                auto payload =
                    staging.payloadCopying(source, source.filename().string(), velmora::SendDraft::Kind::file);
                std::optional<velmora::SendDraft> draft;
                if (payload) {
                    if (auto saved = staging.save(*payload, velmora::Date::now())) draft = *saved;
                }
                if (!draft) {
                    std::fprintf(stderr, "staging failed\n");
                    break;
                }
                resetPeak();
                const long before = statusKiB("VmRSS");
                pauses = 0;
                const auto started = std::chrono::steady_clock::now();
                const auto status = sender.send(*draft, *outbox.payloadURL(*draft), origin, {});
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                const long peak = statusKiB("VmHWM");
                std::ostringstream shown;
                shown << status;
                const double mebibytes = static_cast<double>(draft->sizeBytes) / (1024.0 * 1024.0);

                // The peer: curl sending the same file to a fresh slot of the same fake.
                const velmora::OwnerDeviceClient client(origin, control, transport);
                const auto peerDraft =
                    velmora::SendDraft::make(velmora::SendDraft::newOperationID(), origin.text(), "peer.bin",
                                             draft->sizeBytes, draft->sha256, velmora::SendDraft::Kind::file,
                                             velmora::Date::now());
                const auto slot = velmora::prepareUpload(client, peerDraft, token);
                if (!slot || !slot->slot) std::fprintf(stderr, "no slot for curl -T\n");
                double curlSeconds = -1;
                if (slot && slot->slot) {
                    const std::string answer = std::string(argv[2]) + "/curl-answer";
                    curlSeconds = timedRun({"curl", "-sS", "--noproxy", "*", "--cacert", certificates.caFile().string(),
                                            "--resolve", resolve, "-X", "POST", "-H", "Accept: application/json",
                                            "-H", "Content-Type: application/octet-stream", "-H",
                                            "Content-Length: " + std::to_string(draft->sizeBytes), "-H",
                                            "Authorization: Bearer " + slot->slot->token, "-H", "Expect:", "-T",
                                            source.string(), slot->slot->url.text()},
                                           answer);
                    if (const std::string text = fileText(answer); text.find("received") == std::string::npos) {
                        std::fprintf(stderr, "curl -T: %s\n", text.c_str());
                        curlSeconds = -1;
                    }
                    std::filesystem::remove(answer);
                }
                std::printf("round %d: send %.3f s (%.0f MiB/s), %d pause(s) skipped, resident before %ld KiB, "
                            "peak during send %ld KiB, growth %ld KiB | curl -T %.3f s (%.0f MiB/s) | "
                            "throughput ratio %.3f\n",
                            round, seconds, mebibytes / seconds, pauses, before, peak, peak - before, curlSeconds,
                            mebibytes / curlSeconds, curlSeconds / seconds);
                std::printf("status %s\n", shown.str().c_str());
                std::printf("sha256 %s\n", draft->sha256.c_str());
                exitCode = status.kind() == velmora::SendStatus::Case::received && curlSeconds > 0 ? 0 : 1;
                outbox.remove(draft->operationID);
                if (!writeLine(down[1], "")) exitCode = 1;
            }
        }
    }
    ::close(down[1]);
    int childStatus = 0;
    ::waitpid(child, &childStatus, 0);
    curl_global_cleanup();
    return exitCode;
}
