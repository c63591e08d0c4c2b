/*
 * Starts an HTTPS side whose table answers GET requests with fixed pages, beside a plain-http
 * listener. Entries are added once the base is already listening.
 */
#include "tests/support/FakeForeignSite.h"

namespace velmora {
namespace {

FakeAnswer page(const std::string& title, const std::string& content) {
    return FakeAnswer::text(200,
                            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                                "</title></head>\n<body>\n" + content + "</body></html>\n",
                            "text/html; charset=utf-8");
}

}  // namespace

FakeForeignSite::FakeForeignSite() : FakeHttpsServer(TestCertificates::shared().computer(), siteHost) {
    addEndpoint({
        .name = frameEndpoint,
        .pathPattern = "/frame",
        .methods = {"GET"},
        .check = nullptr,
        .respond = [](const RecordedRequest&) { return page("Frame", "<p id=\"frame\">A foreign frame.</p>\n"); },
    });
    // Has to follow "/frame": this pattern matches that path too, and the first entry serving the
    // method wins.
    addEndpoint({
        .name = pageEndpoint,
        .pathPattern = "/.*",
        .methods = {"GET"},
        .check = nullptr,
        .respond = [](const RecordedRequest&) { return page("Foreign", "<p id=\"foreign\">Another site.</p>\n"); },
    });
}

// Joins the HTTPS thread while the members here still exist; the base destructor's own stop() then
// finds nothing left to join.
FakeForeignSite::~FakeForeignSite() {
    stop();
    plain_.stop();
}

}  // namespace velmora
