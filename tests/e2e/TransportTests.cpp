// The live transport as the application makes it, in the fake world, whose
// system bundle of authorities holds the fake's.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include <curl/curl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "VelmoraApp/platform/DeviceHTTPTransport.h"
#include "tests/e2e/EndToEnd.h"

namespace velmora::e2e {
namespace {

constexpr const char* systemBundle = "/etc/ssl/certs/ca-certificates.crt";

// How many times the file was opened since the last look. The watch also
// reports closes: inotify merges an event into the unread one before it
// when both are the same, so opens alone would count as one.
int opensSeen(int watch) {
    int opens = 0;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    ssize_t got = 0;
    while ((got = ::read(watch, buffer.data(), buffer.size())) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            if ((event->mask & IN_OPEN) != 0) ++opens;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return opens;
}

// Each POST goes out on a connection of its own: the whole bundle is read
// for the first, and the later ones use what was read.
TEST(TransportEndToEnd, TrustsTheSystemsAuthoritiesAndReadsThemOnceForManyConnections) {
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, systemBundle, IN_OPEN | IN_CLOSE_NOWRITE), 0);
    int opens = 0;
    {
        DeviceHTTPTransport transport;
        const auto address = Url::parse(std::string("https://") + computerHost + ":8444/");
        ASSERT_TRUE(address);
        for (int i = 0; i < 3; ++i) {
            const auto response = transport.data(HTTPRequest("POST", *address, {}, "x"), {});
            ASSERT_TRUE(response) << response.error();
            opens += opensSeen(watch);
        }
    }
    EXPECT_EQ(opens, 1);
    ::close(watch);
    curl_global_cleanup();
}

}  // namespace
}  // namespace velmora::e2e
