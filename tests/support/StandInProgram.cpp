/*
 * Installs a small shell script as a desktop application and reports how it was started. The
 * constructor writes the script, its desktop entry and, if asked, the default associations; the
 * started script leaves a record file, which nextRun() waits for, reads and deletes. That file is
 * the only link between the two processes.
 */
#include "tests/support/StandInProgram.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace velmora {

namespace {

std::filesystem::path folderOf(const char* variable) {
    const char* value = std::getenv(variable);
    // The test world gives every test folders of its own; nowhere else.
    if (value == nullptr || value[0] != '/') std::abort();
    return value;
}

}  // namespace

StandInProgram::StandInProgram(std::string desktopFileId, const std::vector<std::string>& defaultFor)
    : id_(std::move(desktopFileId)) {
    const std::filesystem::path data = folderOf("XDG_DATA_HOME");
    const std::filesystem::path config = folderOf("XDG_CONFIG_HOME");
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(config);
    record_ = data / (id_ + ".run");
    const std::filesystem::path script = data / (id_ + ".sh");
    {
        // Written whole, then renamed: a reader never sees half a record.
        std::ofstream out(script);
        // The record is the umask on the first line and then the address exactly as given, with no
        // newline after it; printf '%s' keeps percent signs and backslashes in the address as they
        // are.
        out << "#!/bin/sh\n{ umask; printf '%s' \"$1\"; } > '" << record_.string() << ".part' && mv '"
            << record_.string() << ".part' '" << record_.string() << "'\n";
    }
    // The desktop entry starts the script directly, so it needs the execute bit.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    {
        std::ofstream desktop(data / "applications" / id_);
        desktop << "[Desktop Entry]\nType=Application\nName=Stand-in " << id_ << "\nExec=" << script.string()
                << " %u\n";
        if (!defaultFor.empty()) {
            desktop << "MimeType=";
            for (const auto& type : defaultFor) desktop << type << ';';
            desktop << '\n';
        }
    }
    if (!defaultFor.empty()) {
        const std::filesystem::path associations = config / "mimeapps.list";
        const bool fresh = !std::filesystem::exists(associations);
        std::ofstream list(associations, std::ios::app);
        if (fresh) list << "[Default Applications]\n";
        for (const auto& type : defaultFor) list << type << '=' << id_ << '\n';
    }
}

bool StandInProgram::ran() const {
    std::error_code error;
    return std::filesystem::exists(record_, error);
}

std::optional<StandInProgram::Run> StandInProgram::nextRun(std::chrono::milliseconds limit) {
    if (!MainLoopPump::runUntil([&] { return ran(); }, limit)) return std::nullopt;
    std::ifstream in(record_);
    Run run;
    std::getline(in, run.umask);
    std::stringstream rest;
    rest << in.rdbuf();
    run.address = rest.str();
    std::error_code ignored;
    // Removing the record makes ran() false again, so the next call waits for a new run instead of
    // returning this one twice.
    std::filesystem::remove(record_, ignored);
    return run;
}

}  // namespace velmora
