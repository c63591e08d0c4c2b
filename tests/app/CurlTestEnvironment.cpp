// libcurl is initialised once per test process, before any test starts a
// thread, as main does in the application.
#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

class CurlEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
    void TearDown() override { curl_global_cleanup(); }
};

[[maybe_unused]] const ::testing::Environment* const curlEnvironment =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

}  // namespace
