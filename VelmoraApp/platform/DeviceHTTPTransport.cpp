#include "VelmoraApp/platform/DeviceHTTPTransport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <string_view>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VelmoraDomain/base/FailureLog.h"

namespace velmora {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long one wait for socket activity lasts before the idle limit and the
// stop token are looked at again; a stop also wakes the wait at once.
constexpr std::chrono::milliseconds pollSlice{100};
// Idle connections kept for reuse.
constexpr std::size_t idleLanesKept = 4;
// Bytes read from the file per read callback. A buffer this small stays in
// the processor's cache between the read and the encryption that follows;
// larger ones (512 KiB and up) cost half again as much processor time.
constexpr long uploadBufferBytes = 64 * 1024;

struct SlistRelease {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistRelease>;

bool isTokenCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

bool isFieldValue(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Methods whose request may be sent again without changing its meaning.
bool isIdempotent(std::string_view method) {
    for (std::string_view idempotent : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"})
        if (method == idempotent) return true;
    return false;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool hasHeader(const HTTPHeaders& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); });
}

// The caller's headers as libcurl takes them, plus the blanks that keep
// libcurl from adding headers of its own ("Expect: 100-continue", a default
// "Accept" or "Content-Type"). Nothing when a header cannot be sent as it is.
std::optional<Slist> headerList(const HTTPHeaders& headers, std::optional<std::uint64_t> bodyLength) {
    Slist list;
    const auto append = [&list](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown == nullptr) return false;
        (void)list.release();
        list.reset(grown);
        return true;
    };
    for (const auto& [name, value] : headers) {
        if (!isToken(name) || !isFieldValue(value)) return std::nullopt;
        if (sameName(name, "Content-Length") && (!bodyLength || value != std::to_string(*bodyLength)))
            return std::nullopt;
        // "Name:" alone would remove the header; "Name;" sends it empty.
        if (!append(value.empty() ? name + ";" : name + ": " + value)) return std::nullopt;
    }
    if (!append("Expect:")) return std::nullopt;
    for (const char* name : {"Accept", "Content-Type"})
        if (!hasHeader(headers, name) && !append(std::string(name) + ":")) return std::nullopt;
    return list;
}

TransportFailure failureOf(CURLcode code) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
            return TransportFailure::unsupportedAddress;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return TransportFailure::cannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return TransportFailure::timedOut;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return TransportFailure::secureConnectionFailed;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
            return TransportFailure::connectionLost;
        // The scheme was checked before sending: here libcurl refuses an
        // answer that is not HTTP (such as HTTP/0.9).
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return TransportFailure::badServerResponse;
        case CURLE_FILESIZE_EXCEEDED:
            return TransportFailure::responseTooLarge;
        default:
            return TransportFailure::other;
    }
}

// The upload's file, read while sending.
struct UploadFile {
    int descriptor = -1;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    bool failed = false;

    ~UploadFile() {
        if (descriptor >= 0) ::close(descriptor);
    }
};

// One request's state, reached from libcurl's callbacks.
struct Exchange {
    std::size_t maxResponseBytes = 0;
    int status = 0;
    HTTPHeaders headers;
    std::string body;
    bool tooLarge = false;
    UploadFile* file = nullptr;
    std::atomic<SteadyClock::rep> lastActivity{SteadyClock::now().time_since_epoch().count()};
    curl_off_t movedBytes = 0;

    void moved() { lastActivity.store(SteadyClock::now().time_since_epoch().count()); }
    SteadyClock::time_point lastMoved() const {
        return SteadyClock::time_point(SteadyClock::duration(lastActivity.load()));
    }
};

size_t receiveBody(char* data, size_t size, size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const size_t length = size * count;
    exchange.moved();
    if (exchange.body.size() + length > exchange.maxResponseBytes) {
        exchange.tooLarge = true;
        return 0;
    }
    exchange.body.append(data, length);
    return length;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

size_t receiveHeader(char* data, size_t size, size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const size_t length = size * count;
    exchange.moved();
    std::string_view line(data, length);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line: an interim answer (100 Continue) ends here.
        exchange.headers.clear();
        return length;
    }
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        if (!exchange.headers.empty()) {
            auto& value = exchange.headers.back().second;
            value += ' ';
            value += trimmed(line);
        }
        return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    exchange.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                  std::string(trimmed(line.substr(colon + 1))));
    return length;
}

int progress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto& exchange = *static_cast<Exchange*>(context);
    if (downloaded + uploaded != exchange.movedBytes) {
        exchange.movedBytes = downloaded + uploaded;
        exchange.moved();
    }
    return 0;
}

size_t readFile(char* buffer, size_t size, size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    UploadFile& file = *exchange.file;
    const std::uint64_t wanted = std::min<std::uint64_t>(size * count, file.size - file.offset);
    if (wanted == 0) return 0;
    while (true) {
        // Positioned reads: the descriptor's own offset may belong to a caller.
        const ssize_t got = ::pread(file.descriptor, buffer, static_cast<size_t>(wanted),
                                    static_cast<off_t>(file.offset));
        if (got > 0) {
            file.offset += static_cast<std::uint64_t>(got);
            exchange.moved();
            return static_cast<size_t>(got);
        }
        if (got < 0 && errno == EINTR) continue;
        // Shorter than it was when the upload began, or unreadable.
        file.failed = true;
        return CURL_READFUNC_ABORT;
    }
}

int seekFile(void* context, curl_off_t offset, int origin) {
    auto& file = *static_cast<Exchange*>(context)->file;
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > file.size)
        return CURL_SEEKFUNC_CANTSEEK;
    file.offset = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

// The system's bundle of authorities that libcurl reads by default, the same
// file the web views trust; none when libcurl was built with a folder only.
std::optional<std::string> systemAuthorities() {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return std::nullopt;
    char* bundle = nullptr;
    std::optional<std::string> found;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle != nullptr && *bundle != '\0')
        found = bundle;
    curl_easy_cleanup(easy);
    return found;
}

}  // namespace

// A multi handle with its easy handle: the connections of finished requests
// stay in the multi handle for the next request that takes the lane.
struct Lane {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;

    Lane() : multi(curl_multi_init()), easy(curl_easy_init()) {}
    ~Lane() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
    }
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
    bool valid() const { return multi != nullptr && easy != nullptr; }
};

struct DeviceHTTPTransport::Shared {
    Options options;
    // The one file of authorities every request trusts; none: libcurl's own
    // defaults. A file alone lets each lane keep the authorities it has read
    // for its later connections: with a folder beside it libcurl reads the
    // whole file again for every new connection.
    std::optional<std::string> authorities;
    Slist resolve;
    // TLS sessions and resolved names are shared between lanes; connections
    // are not (libcurl does not support sharing them between threads).
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    std::mutex lanesMutex;
    std::vector<std::unique_ptr<Lane>> idleLanes;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* context) {
        static_cast<Shared*>(context)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* context) {
        static_cast<Shared*>(context)->locks[static_cast<std::size_t>(data)].unlock();
    }

    std::unique_ptr<Lane> takeLane() {
        {
            std::lock_guard guard(lanesMutex);
            if (!idleLanes.empty()) {
                auto lane = std::move(idleLanes.back());
                idleLanes.pop_back();
                return lane;
            }
        }
        auto lane = std::make_unique<Lane>();
        return lane->valid() ? std::move(lane) : nullptr;
    }

    void returnLane(std::unique_ptr<Lane> lane) {
        std::lock_guard guard(lanesMutex);
        if (idleLanes.size() < idleLanesKept) idleLanes.push_back(std::move(lane));
    }

    std::expected<HTTPResponse, TransportFailure> perform(const HTTPRequest& request, UploadFile* file,
                                                          std::stop_token stop);
};

DeviceHTTPTransport::DeviceHTTPTransport() : DeviceHTTPTransport(Options{}) {}

DeviceHTTPTransport::DeviceHTTPTransport(Options options) : shared_(std::make_unique<Shared>()) {
    Shared& shared = *shared_;
    shared.options = std::move(options);
    if (shared.options.caFile) {
        shared.authorities = shared.options.caFile->string();
    } else {
        shared.authorities = systemAuthorities();
    }
    for (const auto& entry : shared.options.resolve) {
        curl_slist* grown = curl_slist_append(shared.resolve.get(), entry.c_str());
        if (grown != nullptr) {
            (void)shared.resolve.release();
            shared.resolve.reset(grown);
        }
    }
    shared.share = curl_share_init();
    if (shared.share != nullptr) {
        curl_share_setopt(shared.share, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(shared.share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        curl_share_setopt(shared.share, CURLSHOPT_USERDATA, &shared);
        curl_share_setopt(shared.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(shared.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
}

DeviceHTTPTransport::~DeviceHTTPTransport() {
    shared_->idleLanes.clear();
    if (shared_->share != nullptr) curl_share_cleanup(shared_->share);
}

namespace {

// Only the kind of failure or the status goes to the log: addresses and
// headers carry slot addresses and tokens.
std::expected<HTTPResponse, TransportFailure> logged(std::expected<HTTPResponse, TransportFailure> result) {
    if (!result) {
        if (result.error() != TransportFailure::cancelled) FailureLog::report(result.error());
    } else if (result->status >= 400 && result->status != 401) {
        // A 401 is the usual cue to refresh the access token, not a failure.
        FailureLog::report(Failure::refusedRequest, result->status);
    }
    return result;
}

}  // namespace

std::expected<HTTPResponse, TransportFailure> DeviceHTTPTransport::data(const HTTPRequest& request,
                                                                        std::stop_token stop) {
    return logged(shared_->perform(request, nullptr, std::move(stop)));
}

std::expected<HTTPResponse, TransportFailure> DeviceHTTPTransport::upload(const HTTPRequest& request,
                                                                          const std::filesystem::path& file,
                                                                          std::stop_token stop) {
    UploadFile upload;
    upload.descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (upload.descriptor < 0) return std::unexpected(TransportFailure::fileUnreadable);
    struct stat status {};
    if (::fstat(upload.descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return std::unexpected(TransportFailure::fileUnreadable);
    upload.size = static_cast<std::uint64_t>(status.st_size);
    ::posix_fadvise(upload.descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    return logged(shared_->perform(request, &upload, std::move(stop)));
}

std::expected<HTTPResponse, TransportFailure> DeviceHTTPTransport::uploadOpenFile(const HTTPRequest& request,
                                                                                  int descriptor, std::int64_t length,
                                                                                  std::stop_token stop) {
    if (descriptor < 0 || length < 0) return std::unexpected(TransportFailure::fileUnreadable);
    UploadFile upload;
    // Shares the open file (and its offset) with the caller's descriptor.
    upload.descriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (upload.descriptor < 0) return std::unexpected(TransportFailure::fileUnreadable);
    struct stat status {};
    if (::fstat(upload.descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < length ||
        ::lseek(upload.descriptor, 0, SEEK_SET) != 0)
        return std::unexpected(TransportFailure::fileUnreadable);
    upload.size = static_cast<std::uint64_t>(length);
    ::posix_fadvise(upload.descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    return logged(shared_->perform(request, &upload, std::move(stop)));
}

std::expected<HTTPResponse, TransportFailure> DeviceHTTPTransport::Shared::perform(const HTTPRequest& request,
                                                                                   UploadFile* file,
                                                                                   std::stop_token stop) {
    // Nothing leaves the machine for anything but http and https.
    const auto scheme = request.url.scheme();
    if (!scheme || (*scheme != "http" && *scheme != "https") || !request.url.host())
        return std::unexpected(TransportFailure::unsupportedAddress);
    if (!isToken(request.method)) return std::unexpected(TransportFailure::invalidRequest);
    const std::uint64_t bodyLength = file != nullptr ? file->size : request.body.size();
    auto headers = headerList(request.headers, bodyLength);
    if (!headers) return std::unexpected(TransportFailure::invalidRequest);
    if (stop.stop_requested()) return std::unexpected(TransportFailure::cancelled);

    auto lane = takeLane();
    if (!lane) return std::unexpected(TransportFailure::other);
    CURL* easy = lane->easy;
    curl_easy_reset(easy);

    Exchange exchange;
    exchange.maxResponseBytes = options.maxResponseBytes;
    exchange.file = file;
    const std::chrono::milliseconds idleLimit = request.timeout.value_or(options.timeout);

    curl_easy_setopt(easy, CURLOPT_URL, request.url.text().c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // The path goes out as the caller checked it: no dot segments squashed.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (share != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (authorities) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, authorities->c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (resolve) curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve.get());
    if (!options.useEnvironmentProxy) curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers->get());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(idleLimit.count()));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxResponseBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &exchange);

    const std::string& method = request.method;
    // libcurl sends a request again, unasked, when a reused connection turns
    // out to have died before any answer came. That is harmless only for
    // idempotent requests: any other starts on a connection of its own, so
    // it is never sent twice.
    if (!isIdempotent(method)) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    if (file != nullptr) {
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, readFile);
        curl_easy_setopt(easy, CURLOPT_READDATA, &exchange);
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, seekFile);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, &exchange);
        curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, uploadBufferBytes);
        if (method == "PUT") {
            curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(file->size));
        } else {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(file->size));
            if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    } else if (!request.body.empty() || method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        if (method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    if (curl_multi_add_handle(lane->multi, easy) != CURLM_OK) return std::unexpected(TransportFailure::other);
    std::optional<TransportFailure> ended;
    CURLcode result = CURLE_OK;
    {
        CURLM* multi = lane->multi;
        std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
        exchange.moved();
        while (true) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                ended = TransportFailure::other;
                break;
            }
            if (running == 0) {
                int queued = 0;
                CURLMsg* message = curl_multi_info_read(multi, &queued);
                result = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result : CURLE_OK;
                break;
            }
            if (stop.stop_requested()) {
                ended = TransportFailure::cancelled;
                break;
            }
            const auto idle = SteadyClock::now() - exchange.lastMoved();
            if (idle >= idleLimit) {
                ended = TransportFailure::timedOut;
                break;
            }
            const auto wait = std::min<SteadyClock::duration>(pollSlice, idleLimit - idle);
            const int waitMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
            if (curl_multi_poll(multi, nullptr, 0, waitMs, nullptr) != CURLM_OK) {
                ended = TransportFailure::other;
                break;
            }
        }
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(lane->multi, easy);
    // The handle keeps pointers into this call's data until it is reset.
    curl_easy_reset(easy);
    returnLane(std::move(lane));

    if (ended) return std::unexpected(*ended);
    if (result != CURLE_OK) {
        if (exchange.tooLarge) return std::unexpected(TransportFailure::responseTooLarge);
        if (file != nullptr && file->failed) return std::unexpected(TransportFailure::fileUnreadable);
        return std::unexpected(failureOf(result));
    }
    if (status < 100 || status > 999) return std::unexpected(TransportFailure::badServerResponse);
    return HTTPResponse(static_cast<int>(status), std::move(exchange.headers), std::move(exchange.body));
}

}  // namespace velmora
