/*
 * Cuts the raw bytes of one request into request line, headers and undecoded body, and answers
 * lookups on the result. parse separates head from body first, then reads the request line, the
 * headers, and last the host, which is looked up among them. It leaves body, endpoint and
 * answeredStatus at their defaults, so formFields, which reads body and not rawBody, yields
 * nothing until body is set.
 */
#include "tests/support/RecordedRequest.h"

#include <algorithm>
#include <cctype>

namespace velmora {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values other than EOF, and bytes above 127 are
               // negative where char is signed, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns "a%2Fb+c" into "a/b c". A percent sign without two hex digits after it is kept as it
// stands, so "50%" and "%zz" come out unchanged.
std::string decodeComponent(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits at CRLF (or a bare LF) into lines.
std::vector<std::string_view> lines(std::string_view text) {
    // The views point into the caller's text, which must outlive them. A line break at the very
    // end adds no empty line.
    std::vector<std::string_view> result;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        result.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return result;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return std::nullopt;
}

std::size_t RecordedRequest::headerCount(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(),
                                                  [&](const auto& h) { return equalsIgnoringCase(h.first, name); }));
}

std::vector<std::string> RecordedRequest::headerNames() const {
    std::vector<std::string> names;
    for (const auto& header : headers) names.push_back(header.first);
    return names;
}

HeaderList RecordedRequest::formFields() const { return decodeFormText(body); }

HeaderList RecordedRequest::queryParameters() const {
    return query ? decodeFormText(*query) : HeaderList{};
}

// Empty text gives no fields, but an empty piece still counts: "a=1&&b" gives ("a", "1"), ("", "")
// and ("b", ""). Repeated names stay separate entries.
HeaderList decodeFormText(std::string_view text) {
    HeaderList fields;
    if (text.empty()) return fields;
    while (true) {
        auto end = text.find('&');
        std::string_view pair = text.substr(0, end);
        // The first equals sign splits the pair, before decoding, so "a=b%3D=c" gives the value
        // "b==c".
        auto equals = pair.find('=');
        if (equals == std::string_view::npos)
            fields.emplace_back(decodeComponent(pair), "");
        else
            fields.emplace_back(decodeComponent(pair.substr(0, equals)), decodeComponent(pair.substr(equals + 1)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return fields;
}

RecordedRequest RecordedRequest::parse(std::string_view raw) {
    RecordedRequest request;
    std::string_view head = raw;
    std::size_t headEnd = raw.find("\r\n\r\n");
    std::size_t bodyStart = headEnd == std::string_view::npos ? raw.size() : headEnd + 4;
    if (headEnd == std::string_view::npos) {
        headEnd = raw.find("\n\n");
        // With no blank line at all, the whole input is head and the raw body is empty.
        bodyStart = headEnd == std::string_view::npos ? raw.size() : headEnd + 2;
    }
    head = raw.substr(0, std::min(headEnd, raw.size()));
    request.rawBody = std::string(raw.substr(bodyStart));

    auto headLines = lines(head);
    if (headLines.empty()) return request;
    std::string_view requestLine = headLines.front();
    auto firstSpace = requestLine.find(' ');
    // The target runs from the first space to the last, so "GET /a b HTTP/1.1" keeps "/a b" whole.
    // With a single space, as in "GET /a", the target stays empty.
    auto lastSpace = requestLine.rfind(' ');
    request.method = std::string(requestLine.substr(0, firstSpace));
    if (firstSpace != std::string_view::npos && lastSpace > firstSpace)
        request.target = std::string(requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1));
    auto question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);

    for (std::size_t i = 1; i < headLines.size(); ++i) {
        // Splitting at the first colon keeps a port in the value of "Host: localhost:8080".
        auto colon = headLines[i].find(':');
        if (colon == std::string_view::npos) continue;
        request.headers.emplace_back(std::string(headLines[i].substr(0, colon)),
                                     std::string(trim(headLines[i].substr(colon + 1))));
    }
    request.host = request.header("Host").value_or("");
    return request;
}

std::vector<std::string> RecordedRequest::paths(const std::vector<RecordedRequest>& requests) {
    std::vector<std::string> made;
    for (const auto& request : requests) made.push_back(request.method + " " + request.path);
    return made;
}

}  // namespace velmora
