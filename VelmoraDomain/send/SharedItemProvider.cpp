/*
 * Builds the providers that staging chooses from and answers its questions about content types. An
 * address that names a local file is reduced to its path and then handled like a file, whose name
 * and first bytes decide between an image and a plain file address. Content types come from GIO,
 * and an uncertain guess counts as no type. Strings that GLib returns are copied and freed before
 * each function ends.
 */
#include "VelmoraDomain/send/SharedItemProvider.h"

#include <array>
#include <string_view>

#include <gio/gio.h>
#include <unistd.h>

#include "VelmoraDomain/send/SendFileSystem.h"

namespace velmora {

namespace {

// How many leading bytes the MIME database looks at when it sniffs.
constexpr std::size_t sniffBytes = 4096;

// "/a/b.png" gives "b.png", and a path without a slash is returned whole.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The content type of a regular file, judged from its name and first bytes.
// Never waits on a FIFO or device.
std::optional<std::string> sniffedContentType(const std::string& path) {
    const int fd = sendfiles::openRegularForReading(path, true);
    if (fd < 0) return std::nullopt;
    std::array<unsigned char, sniffBytes> head{};
    ssize_t count = ::read(fd, head.data(), head.size());
    ::close(fd);
    // A failed read is treated as zero bytes, which leaves the name as the evidence; a negative
    // count cast to gsize would claim a huge buffer.
    if (count < 0) count = 0;
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(baseName(path).c_str(), head.data(), static_cast<gsize>(count), &uncertain);
    if (type == nullptr) return std::nullopt;
    std::string result(type);
    g_free(type);
    if (uncertain) return std::nullopt;
    return result;
}

}  // namespace

SharedItemProvider SharedItemProvider::forFile(const std::string& path) {
    // A file that cannot be opened has no type here, so it is still offered as a file address and
    // no error is raised. An image carries its type along, from which payloadFrom can add an
    // extension such as "png" to a name that has none.
    if (const std::optional<std::string> type = sniffedContentType(path); type && contenttypes::isImage(*type)) {
        return SharedItemProvider({Representation{Representation::Form::imageFile, path, *type}});
    }
    return SharedItemProvider({Representation{Representation::Form::fileAddress, path, {}}});
}

SharedItemProvider SharedItemProvider::forAddress(const Url& address) {
    if (address.scheme() == "file") {
        const std::optional<std::string> path = localPath(address);
        // The missing value still qualifies as a file, so payloadFrom reports this item as
        // unreadable and not as nothingToSend.
        if (!path) return SharedItemProvider({Representation{Representation::Form::fileAddress, std::nullopt, {}}});
        return forFile(*path);
    }
    return SharedItemProvider({Representation{Representation::Form::address, address.text(), {}}});
}

SharedItemProvider SharedItemProvider::forText(std::string text) {
    return SharedItemProvider({Representation{Representation::Form::text, std::move(text), {}}});
}

std::optional<std::string> localPath(const Url& fileAddress) {
    if (fileAddress.scheme() != "file") return std::nullopt;
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(fileAddress.text().c_str(), &host, nullptr);
    const bool local = host == nullptr || g_ascii_strcasecmp(host, "localhost") == 0;
    std::optional<std::string> result;
    if (path != nullptr && local) result = std::string(path);
    // Either pointer may still be null here, which g_free accepts.
    g_free(host);
    g_free(path);
    return result;
}

namespace contenttypes {

std::optional<std::string> forFilename(const std::string& name) {
    gboolean uncertain = FALSE;
    // No bytes are passed, so the name alone decides and the file need not exist.
    gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    if (type == nullptr) return std::nullopt;
    std::string result(type);
    g_free(type);
    if (uncertain) return std::nullopt;
    return result;
}

bool isImage(const std::string& contentType) {
    return !contentType.empty() && g_content_type_is_mime_type(contentType.c_str(), "image/*");
}

std::optional<std::string> preferredExtension(const std::string& contentType) {
    // GIO names no extension for a type; these are the image types a desktop meets.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> known{{
        {"image/jpeg", "jpg"},
        {"image/png", "png"},
        {"image/gif", "gif"},
        {"image/webp", "webp"},
        {"image/heif", "heic"},
        {"image/heic", "heic"},
        {"image/avif", "avif"},
        {"image/tiff", "tiff"},
        {"image/bmp", "bmp"},
        {"image/svg+xml", "svg"},
        {"image/x-icon", "ico"},
        {"image/vnd.microsoft.icon", "ico"},
        {"image/jxl", "jxl"},
    }};
    for (const auto& [type, extension] : known) {
        // An exact, case-sensitive match: "image/png" gives "png", "IMAGE/PNG" gives none.
        if (type == contentType) return std::string(extension);
    }
    return std::nullopt;
}

}  // namespace contenttypes

}  // namespace velmora
