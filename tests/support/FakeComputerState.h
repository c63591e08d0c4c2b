#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "tests/support/FakeComputer.h"
#include "tests/support/TestCertificates.h"

namespace velmora {

// Why the fake computer's kept state cannot be used.
enum class FakeComputerStateFailure {
    folderUnusable,  // cannot be made, a link, or another user's
    cannotWrite,
};

// What the run command's fake computer keeps between its runs, so that a
// device signed in before is still signed in, as with a real computer: its
// authority (private key included) and its live token families, in one file
// of a private folder (0700; the file 0600). Codes, web sessions and uploads
// are not kept.
class FakeComputerState {
public:
    static constexpr const char* fileName = "state.json";

    enum class Found {
        nothing,     // no file: a first run
        kept,
        unreadable,  // a file that does not read whole and strictly: start afresh
    };

    // Makes the folder private (0700, parents too) and reads its file.
    static std::expected<FakeComputerState, FakeComputerStateFailure> open(const std::filesystem::path& folder);

    Found found() const { return found_; }
    const std::filesystem::path& file() const { return file_; }

    std::optional<TestAuthority> authority;
    FakeComputer::Grants grants;

    // Replaces the file whole: written aside with mode 0600, then renamed.
    std::expected<void, FakeComputerStateFailure> save() const;

private:
    explicit FakeComputerState(std::filesystem::path file) : file_(std::move(file)) {}

    std::filesystem::path file_;
    Found found_ = Found::nothing;
};

}  // namespace velmora
