#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace velmora {

// The programs the web engine starts for its first page.
struct WebEngineTrialPrograms {
    // The bubblewrap the engine runs its web processes in, built into the
    // engine; empty when the engine runs them without it.
    std::filesystem::path sandbox;
    std::filesystem::path webProcess;
    std::filesystem::path networkProcess;

    // As the installed engine starts them.
    static WebEngineTrialPrograms installed();
};

// Why the engine could not start its processes.
struct WebEngineFailure {
    enum class Cause {
        sandboxProgram,  // the sandbox program cannot be run at all
        sandbox,         // it runs, but may not make the sandbox here
        helper,          // a helper does not start
    };
    Cause cause;
    std::string program;
    std::string how;  // how it failed, in the failing program's words where it has any

    // One line: what is wrong and what the person can do.
    std::string sentence() const;
};

enum class WebEngineStart {
    confirmed,    // every process the trial ran started
    unconfirmed,  // no answer within the bound
};

// A trial run of what the web engine starts for its first page, so that the
// program can say what is wrong before the engine ends the process with a
// trap when one of them cannot start: the sandbox made as the engine makes
// it (its namespaces and mounts), the sandbox program telling its version
// from inside, and each helper loaded with all its libraries by the dynamic
// loader, which ends it before its own code runs. The engine's own start
// keeps its sandbox; this only looks. Runs in processes of its own, beside
// the program's own start; answers once, on the main loop, never inside a
// call. Main thread only.
class WebEngineTrial {
public:
    using Outcome = std::expected<WebEngineStart, WebEngineFailure>;

    // Ample for a busy machine: the trial takes a tenth of a second.
    static constexpr std::chrono::milliseconds standardBound{10000};

    // Starts at once; `answered` gets the outcome, or `unconfirmed` once
    // `bound` has passed, whichever comes first.
    WebEngineTrial(const WebEngineTrialPrograms& programs, std::chrono::milliseconds bound,
                   std::function<void(const Outcome&)> answered);
    // Ends whatever of it still runs; no answer after that.
    ~WebEngineTrial();
    WebEngineTrial(const WebEngineTrial&) = delete;
    WebEngineTrial& operator=(const WebEngineTrial&) = delete;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace velmora
