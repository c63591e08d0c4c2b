// Stages one file into an outbox (copy while hashing), the way the share
// tool does, and reports time and peak memory. bench/staging.sh runs it
// beside "cp" followed by "sha256sum" of the same file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <sys/resource.h>

#include "VelmoraDomain/send/SendStaging.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <file> <outbox folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path source = argv[1];
    const velmora::SendOutboxStore store{std::filesystem::path(argv[2])};
    const auto destination = velmora::SendDestination::make(*velmora::WebOrigin::parse("https://computer.example"),
                                                            true, std::int64_t{1} << 40);
    const velmora::SendStaging staging(store, destination);

    const auto started = std::chrono::steady_clock::now();
    const auto payload = staging.payloadCopying(source, source.filename().string(), velmora::SendDraft::Kind::file);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!payload) {
        std::fprintf(stderr, "staging failed: %s\n", std::string(velmora::toText(payload.error().kind())).c_str());
        return 1;
    }

    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const double megabytes = static_cast<double>(payload->sizeBytes) / (1024.0 * 1024.0);
    std::printf("staged %lld bytes in %.3f s (%.0f MiB/s), peak memory %ld KiB\n",
                static_cast<long long>(payload->sizeBytes), seconds, megabytes / seconds, usage.ru_maxrss);
    std::printf("sha256 %s\n", payload->sha256.c_str());
    staging.discard(*payload);
    return 0;
}
