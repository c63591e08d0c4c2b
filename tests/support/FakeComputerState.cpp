/*
 * Carries the fake computer's authority and token grants from one run to the next through a single
 * JSON file. open() prepares the folder, reads the file whole and parses it, then records in
 * found_ how that went; a missing or bad file still gives a usable, empty state. The caller then
 * changes the public authority and grants, and save() writes them out and swaps the new file in
 * for the old.
 */
#include "tests/support/FakeComputerState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VelmoraDomain/base/FileDescriptor.h"
#include "VelmoraDomain/base/PrivateFolder.h"
#include "VelmoraDomain/base/StrictJson.h"

namespace velmora {
namespace {

// Far more than an authority and the grants of a few devices.
constexpr off_t sizeLimit = 1 << 20;

// Kept apart because open() reports a missing file as Found::nothing and every other failure as
// Found::unreadable.
enum class ReadFailure { absent, unreadable };

std::expected<std::string, ReadFailure> readWhole(const std::filesystem::path& file) {
    // O_NOFOLLOW makes a symbolic link in the file's place fail to open, and O_NONBLOCK keeps a
    // FIFO there from blocking the call before fstat() can refuse it.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return std::unexpected(errno == ENOENT ? ReadFailure::absent : ReadFailure::unreadable);
    struct stat status {};
    // Checked on the open descriptor, not the path, so the file examined is the one read. A file
    // of exactly sizeLimit bytes still passes.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
        status.st_size > sizeLimit)
        return std::unexpected(ReadFailure::unreadable);
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::read(fd.get(), text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        // A count of 0 means the file ended before the size fstat() gave, so a file cut short
        // meanwhile is refused, not returned with trailing zero bytes.
        if (count <= 0) return std::unexpected(ReadFailure::unreadable);
        done += static_cast<std::size_t>(count);
    }
    return text;
}

// A required string that is not empty.
std::optional<std::string> text(const nlohmann::json& object, std::string_view key) {
    auto value = requiredString(object, key);
    if (!value || value->empty()) return std::nullopt;
    return *value;
}

struct Kept {
    TestAuthority authority;
    FakeComputer::Grants grants;
};

// All or nothing: one missing or empty string in any grant discards the whole document. The
// authority is required here although save() leaves it out when unset, so a file saved that way is
// later found unreadable.
std::optional<Kept> parse(std::string_view document) {
    const auto json = parseJson(document);
    if (!json || !json->is_object()) return std::nullopt;
    Kept kept;
    const auto authority = requiredObject(*json, "authority");
    if (!authority) return std::nullopt;
    auto certificate = text(**authority, "certificate");
    auto key = text(**authority, "key");
    if (!certificate || !key) return std::nullopt;
    kept.authority = {std::move(*certificate), std::move(*key)};

    const auto issued = requiredInt(*json, "issued");
    const auto grants = requiredArray(*json, "grants");
    if (!issued || !grants) return std::nullopt;
    for (const auto& entry : **grants) {
        auto deviceID = text(entry, "device_id");
        auto accessToken = text(entry, "access_token");
        auto refreshToken = text(entry, "refresh_token");
        if (!deviceID || !accessToken || !refreshToken) return std::nullopt;
        kept.grants.live.push_back({std::move(*deviceID), std::move(*accessToken), std::move(*refreshToken)});
    }
    // At least as many grants must have been issued as are live: 2 issued with 3 live is refused,
    // 3 with 3 passes. This also rules out a negative number.
    if (*issued < static_cast<std::int64_t>(kept.grants.live.size())) return std::nullopt;
    kept.grants.issued = *issued;
    return kept;
}

// write() may take only part of the text, so the loop goes on from done until everything is
// written.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

std::expected<FakeComputerState, FakeComputerStateFailure> FakeComputerState::open(
    const std::filesystem::path& folder) {
    if (!PrivateFolder(folder).prepare()) return std::unexpected(FakeComputerStateFailure::folderUnusable);
    FakeComputerState state(folder / fileName);
    const auto document = readWhole(state.file_);
    if (!document) {
        state.found_ = document.error() == ReadFailure::absent ? Found::nothing : Found::unreadable;
        return state;
    }
    auto kept = parse(*document);
    if (!kept) {
        state.found_ = Found::unreadable;
        return state;
    }
    state.found_ = Found::kept;
    state.authority = std::move(kept->authority);
    state.grants = std::move(kept->grants);
    return state;
}

std::expected<void, FakeComputerStateFailure> FakeComputerState::save() const {
    nlohmann::json grantList = nlohmann::json::array();
    for (const auto& grant : grants.live)
        grantList.push_back({{"device_id", grant.deviceID},
                             {"access_token", grant.accessToken},
                             {"refresh_token", grant.refreshToken}});
    nlohmann::json document = {{"issued", grants.issued}, {"grants", std::move(grantList)}};
    if (authority) document["authority"] = {{"certificate", authority->certificatePEM}, {"key", authority->keyPEM}};
    const std::string text = document.dump(1) + "\n";

    // In the same folder as the target, so rename() stays within one file system and replaces the
    // file in one step. mkostemp() overwrites the X's in this string, which then holds the name
    // that rename() and unlink() need.
    std::string aside = (file_.parent_path() / ("." + std::string(fileName) + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(aside.data(), O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(FakeComputerStateFailure::cannotWrite);
    // The order matters: the text is flushed to disk before the rename, so a crash cannot leave
    // the final name on a half-written file. If a step fails the rest are skipped, the temporary
    // file is removed and the old state stays.
    if (::fchmod(fd.get(), 0600) != 0 || !writeAll(fd.get(), text) || ::fsync(fd.get()) != 0 ||
        ::rename(aside.c_str(), file_.c_str()) != 0) {
        ::unlink(aside.c_str());
        return std::unexpected(FakeComputerStateFailure::cannotWrite);
    }
    return {};
}

}  // namespace velmora
