#include <curl/curl.h>

#include <cstdio>

#include "VelmoraApp/VelmoraApplication.h"
#include "VelmoraDomain/PrivateDataSetUp.h"

int main() {
    velmora::PrivateDataSetUp::restrictNewFiles();
    // libcurl's global state is set up once, before any worker thread exists.
    // It is never torn down: a worker may still hold a transfer at exit.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fputs("velmora: the network library could not start\n", stderr);
        return 1;
    }
    velmora::VelmoraApplication application;
    return application.run();
}
