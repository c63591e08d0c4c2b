// Sends one large file the whole way the application does: stages it into an
// outbox, then has the computer sender ask for a slot, stream the payload
// through the live transport and follow the import, against the fake
// computer served from a child process (whose own memory holds the body and
// is not counted). Reports the send's time and how far this process's peak
// resident memory rose during the send. bench/sender-upload.sh runs it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VelmoraApp/DeviceHTTPTransport.h"
#include "VelmoraDomain/ComputerSender.h"
#include "VelmoraDomain/SendStaging.h"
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
        char c = 0;
        while (::read(fromParent, &c, 1) > 0) {
        }
        computer.stop();
    }
    ::_exit(0);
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <file> <outbox folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path source = argv[1];
    const velmora::SendOutboxStore outbox{std::filesystem::path(argv[2])};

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
        const auto origin = *velmora::WebOrigin::parse("https://" + host + ":" + port);
        velmora::DeviceHTTPTransport::Options options;
        options.caFile = certificates.caFile();
        options.resolve = {host + ":" + port + ":127.0.0.1"};
        options.useEnvironmentProxy = false;
        auto transport = std::make_shared<velmora::DeviceHTTPTransport>(std::move(options));
        int pauses = 0;
        const velmora::ComputerSender sender(
            std::make_shared<FixedAccess>(origin, token),
            *velmora::WebOrigin::parse(std::string("https://") + velmora::TestCertificates::controlHost), transport,
            outbox, velmora::ComputerSender::standardPatience,
            [&pauses](std::chrono::milliseconds, std::stop_token) { ++pauses; });

        const auto destination = sender.destination(origin, {});
        if (!destination || !destination->receivesFiles) {
            std::fprintf(stderr, "the fake computer takes no files\n");
        } else {
            const velmora::SendStaging staging(outbox, *destination);
            auto payload = staging.payloadCopying(source, source.filename().string(), velmora::SendDraft::Kind::file);
            std::optional<velmora::SendDraft> draft;
            if (payload) {
                if (auto saved = staging.save(*payload, velmora::Date::now())) draft = *saved;
            }
            if (!draft) {
                std::fprintf(stderr, "staging failed\n");
            } else {
                resetPeak();
                const long before = statusKiB("VmRSS");
                const auto started = std::chrono::steady_clock::now();
                const auto status = sender.send(*draft, *outbox.payloadURL(*draft), origin, {});
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                const long peak = statusKiB("VmHWM");
                std::ostringstream shown;
                shown << status;
                const double mebibytes = static_cast<double>(draft->sizeBytes) / (1024.0 * 1024.0);
                std::printf("sent %lld bytes in %.3f s (%.0f MiB/s), %d pause(s) skipped\n",
                            static_cast<long long>(draft->sizeBytes), seconds, mebibytes / seconds, pauses);
                std::printf("resident before %ld KiB, peak during send %ld KiB, growth %ld KiB\n", before, peak,
                            peak - before);
                std::printf("status %s\n", shown.str().c_str());
                std::printf("sha256 %s\n", draft->sha256.c_str());
                exitCode = status.kind() == velmora::SendStatus::Case::received ? 0 : 1;
                outbox.remove(draft->operationID);
            }
        }
    }
    ::close(down[1]);
    int childStatus = 0;
    ::waitpid(child, &childStatus, 0);
    curl_global_cleanup();
    return exitCode;
}
