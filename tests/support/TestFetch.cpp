/*
 * Performs one HTTP request through libcurl and gathers the outcome into an Answer. perform()
 * turns the struct's fields into options on a new handle, and while the transfer runs libcurl
 * passes the received pieces to collectBody and collectHeader, which append straight into that
 * Answer. The header lookups then search the collected list without regard to case.
 */
#include "tests/support/TestFetch.h"

#include <strings.h>

namespace velmora {
namespace {

// Returning the full byte count tells libcurl the piece was taken; any other number would abort
// the transfer.
size_t collectBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

size_t collectHeader(char* data, size_t size, size_t count, void* target) {
    std::string line(data, size * count);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of("\r\n ") + 1);
        static_cast<HeaderList*>(target)->emplace_back(line.substr(0, colon), value);
    }
    return size * count;
}

}  // namespace

std::vector<std::string> TestFetch::Answer::all(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) values.push_back(value);
    return values;
}

std::optional<std::string> TestFetch::Answer::header(const std::string& name) const {
    auto values = all(name);
    if (values.empty()) return std::nullopt;
    return values.front();
}

TestFetch::Answer TestFetch::perform() const {
    Answer answer;
    CURL* curl = curl_easy_init();
    curl_slist* headerList = nullptr;
    for (const auto& header : headers) headerList = curl_slist_append(headerList, header.c_str());
    curl_slist* resolveList = nullptr;
    for (const auto& entry : resolve) resolveList = curl_slist_append(resolveList, entry.c_str());

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolveList);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
    if (!cookie.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
    if (body) {
        // libcurl does not copy these bytes, so body must stay unchanged until the transfer ends.
        // The explicit size lets it contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    if (method == "HEAD") {
        // Naming HEAD as a custom request would leave libcurl waiting for a body.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method != (body ? "POST" : "GET")) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    answer.code = curl_easy_perform(curl);
    // Stays 0 when no response arrived; code then tells why.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headerList);
    curl_slist_free_all(resolveList);
    return answer;
}

}  // namespace velmora
