#pragma once

#include <optional>
#include <ostream>

#include "VelmoraDomain/session/Computer.h"

namespace velmora {

// Which screen the window shows.
class AppPhase {
public:
    enum class Case {
        launching,  // before the launch has decided: an empty canvas
        welcome,    // signed out: the welcome screen
        shell,      // signed in to computer(): the shell
    };

    static AppPhase launching() { return AppPhase(Case::launching, std::nullopt); }
    static AppPhase welcome() { return AppPhase(Case::welcome, std::nullopt); }
    static AppPhase shell(Computer computer) { return AppPhase(Case::shell, std::move(computer)); }

    Case kind() const { return kind_; }
    bool isShell() const { return kind_ == Case::shell; }
    // Present exactly in the shell.
    const std::optional<Computer>& computer() const { return computer_; }

    bool operator==(const AppPhase&) const = default;

private:
    AppPhase(Case kind, std::optional<Computer> computer) : kind_(kind), computer_(std::move(computer)) {}

    Case kind_;
    std::optional<Computer> computer_;
};

inline std::ostream& operator<<(std::ostream& out, const AppPhase& phase) {
    switch (phase.kind()) {
        case AppPhase::Case::launching:
            return out << "launching";
        case AppPhase::Case::welcome:
            return out << "welcome";
        case AppPhase::Case::shell:
            return out << "shell(" << phase.computer()->origin << ", " << toText(phase.computer()->status) << ")";
    }
    return out;
}

}  // namespace velmora
