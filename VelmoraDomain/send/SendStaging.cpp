/*
 * Turns a file, a text or a link into a scratch file in the outbox folder, with its size, SHA-256
 * digest and file name, and then into a saved draft. Files are streamed through `copyAndHash`;
 * texts and link pages are already in memory and go through `payloadData`. Both ways refuse empty
 * content and content above the destination's `maxBytes`. A staged payload should end in `save`,
 * which moves its file into the outbox, or in `discard`; otherwise the scratch file stays until
 * the store clears its leftovers.
 */
#include "VelmoraDomain/send/SendStaging.h"

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "VelmoraDomain/base/AlignedBuffer.h"
#include "VelmoraDomain/send/BackgroundFileWriter.h"
#include "VelmoraDomain/base/Crypto.h"
#include "VelmoraDomain/base/FileDescriptor.h"
#include "VelmoraDomain/send/SendFileSystem.h"
#include "VelmoraDomain/send/SendFilename.h"
#include "VelmoraDomain/base/UnicodeText.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

std::string digestText(const Sha256Digest& digest) { return hexEncode(std::span<const std::uint8_t>(digest)); }

// Length in bytes of the line break that starts at `pos`, or 0: U+000A to
// U+000D, U+0085, U+2028 and U+2029.
std::size_t lineBreakAt(std::string_view text, std::size_t pos) {
    // Reading past the end gives 0, which matches no line break, so a sequence cut off at the end
    // of the text needs no check of its own.
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
    const unsigned char first = byte(pos);
    if (first >= 0x0A && first <= 0x0D) return 1;
    if (first == 0xC2 && byte(pos + 1) == 0x85) return 2;
    if (first == 0xE2 && byte(pos + 1) == 0x80 && (byte(pos + 2) == 0xA8 || byte(pos + 2) == 0xA9)) return 3;
    return 0;
}

// The first line that is not empty; a line of spaces counts.
std::string_view firstLine(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = lineBreakAt(text, pos);
        if (length == 0) {
            ++pos;
            continue;
        }
        if (pos > start) return text.substr(start, pos - start);
        pos += length;
        start = pos;
    }
    return text.substr(start);
}

bool isBlank(std::string_view text) {
    const std::optional<std::u32string> scalars = decodeUtf8(text);
    // Text that is not valid UTF-8 counts as not blank, so such a title is still used as the name.
    if (!scalars) return false;
    for (char32_t scalar : *scalars) {
        if (!isWhitespace(scalar)) return false;
    }
    return true;
}

// Works byte by byte, since these five ASCII characters never occur inside a multi-byte UTF-8
// sequence. A single pass keeps inserted ampersands from being escaped again: `a<b&c` becomes
// `a&lt;b&amp;c`.
std::string escapedHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// Name and address come from outside and each appears twice, so both are escaped before use; the
// quotes matter for the address, which stands inside the `href` attribute.
std::string linkPage(std::string_view name, std::string_view address) {
    const std::string escapedName = escapedHTML(name);
    const std::string escapedAddress = escapedHTML(address);
    std::string page =
        "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    page += escapedName;
    page += "</title>\n</head>\n<body>\n<p><a href=\"";
    page += escapedAddress;
    page += "\" rel=\"noreferrer\">";
    page += escapedName;
    page += "</a></p>\n<p>";
    page += escapedAddress;
    page += "</p>\n</body>\n</html>\n";
    return page;
}

}  // namespace

std::expected<SendStaging::Copied, SendStagingFailure> SendStaging::copyAndHash(const fs::path& source,
                                                                                const fs::path& scratch,
                                                                                std::int64_t maxBytes) const {
    // The user chose the source, so a link to it is followed; anything but
    // a regular file (a FIFO, a device) is refused rather than waited on.
    FileDescriptor input(sendfiles::openRegularForReading(source, true));
    if (input.get() < 0) return std::unexpected(SendStagingFailure::unreadable());
    (void)::posix_fadvise(input.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    FileDescriptor output(sendfiles::createExclusive(scratch));
    // Creation is exclusive, so on failure a file at this path belongs to someone else and must
    // not be unlinked. `fail` comes into use only after this point.
    if (output.get() < 0) return std::unexpected(SendStagingFailure::unwritable());
    step("scratchCreated");
    const auto fail = [&](SendStagingFailure failure) {
        ::unlink(scratch.c_str());
        return std::unexpected(failure);
    };

    // Each chunk is read into a buffer of its own, then hashed here while the
    // writer copies that same buffer out, and the next chunk is read into the
    // other buffer meanwhile. The digest is thus always of the bytes staged,
    // even when the source changes during the copy.
    Sha256 hash;
    std::int64_t total = 0;
    // Page-aligned: the kernel copies to and from an unaligned buffer at
    // two thirds of the speed, which made the copy slower than the hash.
    const AlignedBuffer buffers[2] = {AlignedBuffer(chunkBytes), AlignedBuffer(chunkBytes)};
    // Declared after the descriptor and the buffers, so it is destroyed before them and they
    // outlive its use of them.
    BackgroundFileWriter writer(output.get());
    bool writing = false;
    // Waits for the chunk being written; false when a write failed.
    const auto written = [&] {
        // With no write pending there is nothing to wait for, as on the first pass. Clearing the
        // flag first means that each started write is collected once here.
        if (!writing) return true;
        writing = false;
        if (!writer.wait()) return false;
        step("chunkWritten");
        return true;
    };
    // The writer may still be using the descriptor and a buffer, so it has to finish before the
    // scratch file is unlinked and the function returns.
    const auto failAfterWrite = [&](SendStagingFailure failure) {
        (void)writer.wait();
        return fail(failure);
    };
    // `next` alternates 0, 1, 0, 1, so a read never fills the buffer that the writer is still
    // copying out.
    for (std::size_t next = 0;; next ^= 1) {
        char* const buffer = buffers[next].data();
        ssize_t count = 0;
        do {
            count = ::read(input.get(), buffer, chunkBytes);
        } while (count < 0 && errno == EINTR);
        if (count < 0) return failAfterWrite(SendStagingFailure::unreadable());
        // The previous chunk is collected after the read, which lets the two overlap, but before
        // the next `start`, so that one write runs at a time. It also comes before the end-of-file
        // exit, so a failure of the last write is not missed.
        if (!written()) return failAfterWrite(SendStagingFailure::unwritable());
        if (count == 0) break;
        total += count;
        // Checked before the chunk is handed to the writer, so the scratch file never grows beyond
        // `maxBytes`. A file of exactly `maxBytes` passes. The size is counted as it is read,
        // since the source may grow meanwhile.
        if (total > maxBytes) return failAfterWrite(SendStagingFailure::tooLarge(maxBytes));
        const std::string_view chunk(buffer, static_cast<std::size_t>(count));
        writer.start(chunk);
        writing = true;
        hash.update(chunk);
    }
    if (total == 0) return fail(SendStagingFailure::empty());
    return Copied{total, digestText(hash.finish())};
}

std::expected<StagedPayload, SendStagingFailure> SendStaging::stageFile(const fs::path& file, std::string name,
                                                                        SendDraft::Kind kind) const {
    auto scratch = store_.scratchFile();
    if (!scratch) return std::unexpected(SendStagingFailure::unwritable());
    auto copied = copyAndHash(file, *scratch, destination_.maxBytes);
    // No cleanup is needed here: `copyAndHash` removes the scratch file it created when it fails.
    if (!copied) return std::unexpected(copied.error());
    return StagedPayload{*scratch, SendFilename::sanitized(name, "File"), copied->sizeBytes, copied->sha256, kind};
}

std::expected<StagedPayload, SendStagingFailure> SendStaging::payloadCopying(const fs::path& file,
                                                                             std::string_view filename,
                                                                             SendDraft::Kind kind) const {
    return stageFile(file, std::string(filename), kind);
}

// The filename is stored as given, so callers pass it through `SendFilename::sanitized` first, as
// `payloadText` and `payloadLink` do. Size is checked before a scratch file exists, so a refusal
// leaves nothing behind.
std::expected<StagedPayload, SendStagingFailure> SendStaging::payloadData(std::string_view bytes, std::string filename,
                                                                          SendDraft::Kind kind) const {
    if (bytes.empty()) return std::unexpected(SendStagingFailure::empty());
    if (static_cast<std::int64_t>(bytes.size()) > destination_.maxBytes) {
        return std::unexpected(SendStagingFailure::tooLarge(destination_.maxBytes));
    }
    auto scratch = store_.scratchFile();
    if (!scratch) return std::unexpected(SendStagingFailure::unwritable());
    {
        FileDescriptor output(sendfiles::createExclusive(*scratch));
        if (output.get() < 0) return std::unexpected(SendStagingFailure::unwritable());
        step("scratchCreated");
        if (!sendfiles::writeAll(output.get(), bytes)) {
            // Nothing half-written stays behind with the user's text in it.
            ::unlink(scratch->c_str());
            return std::unexpected(SendStagingFailure::unwritable());
        }
        step("chunkWritten");
    }
    return StagedPayload{*scratch, std::move(filename), static_cast<std::int64_t>(bytes.size()),
                         digestText(Sha256::of(bytes)), kind};
}

std::expected<StagedPayload, SendStagingFailure> SendStaging::payloadText(std::string_view text) const {
    // The extension is added after the cut, so a long first line cannot push it out. A first line
    // "a/b" gives "a-b.txt"; a text of line breaks alone gives "Text.txt".
    const std::string name = SendFilename::sanitized(graphemePrefix(firstLine(text), 40) + ".txt", "Text");
    return payloadData(text, name, SendDraft::Kind::text);
}

std::expected<StagedPayload, SendStagingFailure> SendStaging::payloadLink(const Url& address,
                                                                          const std::optional<std::string>& title) const {
    const std::optional<std::string> scheme = address.scheme();
    const std::optional<std::string>& rawHost = address.parts().host;
    // Only an http or https address with a host gets a page with a clickable link; anything else,
    // such as a mail address link, is sent as its plain text.
    const bool web = scheme && (*scheme == "https" || *scheme == "http") && rawHost && !rawHost->empty();
    if (!web) return payloadText(address.text());

    std::string name;
    if (title && !isBlank(*title)) {
        name = *title;
    } else {
        const std::optional<std::string> decoded = percentDecode(*rawHost);
        // A percent-encoded host is shown decoded, unless the result is not valid UTF-8; then the
        // raw form stands.
        name = decoded && isValidUtf8(*decoded) ? *decoded : *rawHost;
    }
    const std::string page = linkPage(name, address.text());
    // Only the file name is cut to 80; the page keeps the full name. The size limit applies to the
    // finished page, not to the address.
    const std::string filename = SendFilename::sanitized(graphemePrefix(name, 80) + ".html", "Link");
    return payloadData(page, filename, SendDraft::Kind::link);
}

std::expected<SendDraft, SendStagingFailure> SendStaging::save(const StagedPayload& payload, Date now) const {
    // Each call makes a new operation id, so saving again after a failure creates a different item
    // and not a second try at the same one.
    SendDraft draft = SendDraft::make(SendDraft::newOperationID(), destination_.origin, payload.filename,
                                      payload.sizeBytes, payload.sha256, payload.kind, now);
    auto saved = store_.save(draft, payload.file);
    // When the outbox is full the scratch file is still in place, so the caller can save the same
    // payload later or discard it.
    if (!saved) {
        return std::unexpected(saved.error() == SendOutboxFailure::full ? SendStagingFailure::full()
                                                                        : SendStagingFailure::unwritable());
    }
    return draft;
}

// The result is ignored: after a successful `save` the file has moved away and there is nothing
// left at this path to delete.
void SendStaging::discard(const StagedPayload& payload) const { ::unlink(payload.file.c_str()); }

}  // namespace velmora
