#define G_LOG_DOMAIN "velmora"

#include "VelmoraApp/launcher/WebEngineTrial.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <gio/gio.h>

namespace velmora {
namespace {

// The last line a program wrote, as one printable line of bounded length.
std::string lastLine(GBytes* bytes) {
    if (bytes == nullptr) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data != nullptr ? data : "", size);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (const auto newline = text.find_last_of('\n'); newline != std::string::npos) text.erase(0, newline + 1);
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) c = ' ';
    }
    constexpr std::size_t longest = 300;
    if (text.size() > longest) {
        std::size_t cut = longest;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;  // whole characters
        text = text.substr(0, cut) + "…";
    }
    return text;
}

// How a process ended, and the last line it wrote.
std::string howItEnded(GSubprocess* process, GBytes* errors) {
    std::string how;
    if (g_subprocess_get_if_signaled(process)) {
        const int signal = g_subprocess_get_term_sig(process);
        how = "signal " + std::to_string(signal) + ", " + ::strsignal(signal);
    } else {
        how = "exit status " + std::to_string(g_subprocess_get_exit_status(process));
    }
    if (const std::string words = lastLine(errors); !words.empty()) how += ": " + words;
    return how;
}

}  // namespace

WebEngineTrialPrograms WebEngineTrialPrograms::installed() {
    const std::filesystem::path folder = VELMORA_WEB_ENGINE_HELPER_FOLDER;
    WebEngineTrialPrograms programs{VELMORA_WEB_ENGINE_SANDBOX, folder / "WebKitWebProcess",
                                    folder / "WebKitNetworkProcess"};
    // The engine's own switch, which only the person sets: with it the
    // engine starts no sandbox, so there is none to try.
    if (const char* off = std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
        off != nullptr && std::strcmp(off, "0") != 0) {
        programs.sandbox.clear();
    }
    return programs;
}

std::string WebEngineFailure::sentence() const {
    switch (cause) {
        case Cause::sandboxProgram:
            return "the web engine's sandbox program " + program + " cannot be run (" + how +
                   "); install bubblewrap";
        case Cause::sandbox:
            return "the web engine's sandbox cannot start here (" + how +
                   "); this system or container does not let it make the namespaces it needs: allow "
                   "unprivileged user namespaces, or start velmora outside the container";
        case Cause::helper:
            return "the web engine's helper " + program + " does not start (" + how +
                   "); reinstall the web engine, WebKitGTK 6.0";
    }
    return {};
}

namespace {

// One program of the trial, in a process of its own.
struct Attempt : std::enable_shared_from_this<Attempt> {
    enum class Kind {
        sandbox,  // tells its version from inside the sandbox it made
        helper,   // loaded with all its libraries, its own start left out
    };

    Kind kind;
    std::string program;
    std::weak_ptr<WebEngineTrial::State> trial;
    GSubprocess* process = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    bool over = false;

    Attempt(Kind kind, std::string program) : kind(kind), program(std::move(program)) {}
    ~Attempt() {
        end();
        g_object_unref(cancellable);
    }

    // Stops it, its process included.
    void end() {
        over = true;
        g_cancellable_cancel(cancellable);
        if (process != nullptr) {
            g_subprocess_force_exit(process);
            g_object_unref(process);
            process = nullptr;
        }
    }
};

}  // namespace

struct WebEngineTrial::State : std::enable_shared_from_this<WebEngineTrial::State> {
    using Cause = WebEngineFailure::Cause;

    std::function<void(const Outcome&)> answered;
    std::vector<std::shared_ptr<Attempt>> attempts;
    std::size_t waiting = 0;
    guint timer = 0;
    bool decided = false;

    void end() {
        if (timer != 0) g_source_remove(timer);
        timer = 0;
        for (const auto& attempt : attempts) attempt->end();
    }

    void answer(const Outcome& outcome) {
        if (decided) return;
        decided = true;
        end();
        const auto keep = shared_from_this();
        const auto call = std::move(answered);
        call(outcome);
    }

    void started(Attempt& attempt) {
        if (attempt.over) return;
        attempt.end();
        if (--waiting == 0) answer(WebEngineStart::confirmed);
    }

    void failed(Attempt& attempt, Cause cause, std::string how) {
        if (attempt.over) return;
        attempt.end();
        answer(std::unexpected(WebEngineFailure{cause, attempt.program, std::move(how)}));
    }

    static void processEnded(GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::weak_ptr<Attempt>> held(static_cast<std::weak_ptr<Attempt>*>(data));
        GBytes* output = nullptr;
        GBytes* errors = nullptr;
        // Unread (ended by the trial, or a failed pipe), it leaves the
        // answer to the others and the bound.
        const bool read = g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &output, &errors, nullptr);
        const auto attempt = held->lock();
        const auto trial = attempt != nullptr ? attempt->trial.lock() : nullptr;
        if (read && trial != nullptr && !attempt->over) {
            const bool sandbox = attempt->kind == Attempt::Kind::sandbox;
            // The sandbox's own answer from inside it: its version.
            const bool spoke = output != nullptr && g_bytes_get_size(output) > 0;
            if (g_subprocess_get_successful(G_SUBPROCESS(source)) && (!sandbox || spoke)) {
                trial->started(*attempt);
            } else if (sandbox) {
                // Its own refusals start with its name; anything else is a
                // program that is not the sandbox at all.
                if (std::string words = lastLine(errors); words.starts_with("bwrap: ")) {
                    trial->failed(*attempt, Cause::sandbox, std::move(words));
                } else {
                    trial->failed(*attempt, Cause::sandboxProgram,
                                  "it ended without making its sandbox: " + howItEnded(G_SUBPROCESS(source), errors));
                }
            } else {
                trial->failed(*attempt, Cause::helper, "it cannot be loaded: " + howItEnded(G_SUBPROCESS(source), errors));
            }
        }
        if (output != nullptr) g_bytes_unref(output);
        if (errors != nullptr) g_bytes_unref(errors);
    }

    static gboolean boundPassed(gpointer data) {
        auto* self = static_cast<State*>(data);
        self->timer = 0;
        self->answer(WebEngineStart::unconfirmed);
        return G_SOURCE_REMOVE;
    }

    // Starts `arguments` (the program first) as `attempt`; when it could not
    // be started, why.
    std::string spawn(Attempt& attempt, const std::vector<std::string>& arguments) {
        // With the program's descriptors left as they are (its own close on
        // exec), the child is spawned without a fork: a fork, and the wait
        // for its exec, held the first frame back by a tenth of a second.
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(GSubprocessFlags(
            G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE | G_SUBPROCESS_FLAGS_INHERIT_FDS));
        if (attempt.kind == Attempt::Kind::helper) {
            // The dynamic loader maps it and every library it needs, then
            // ends it before any of its code runs.
            g_subprocess_launcher_setenv(launcher, "LD_TRACE_LOADED_OBJECTS", "1", TRUE);
        }
        std::vector<const char*> argv;
        for (const auto& argument : arguments) argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        GError* error = nullptr;
        attempt.process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
        g_object_unref(launcher);
        if (attempt.process == nullptr) {
            std::string why = error->message;
            g_error_free(error);
            return why;
        }
        g_subprocess_communicate_async(attempt.process, nullptr, attempt.cancellable, &State::processEnded,
                                       new std::weak_ptr<Attempt>(attempt.weak_from_this()));
        return {};
    }
};

WebEngineTrial::WebEngineTrial(const WebEngineTrialPrograms& programs, std::chrono::milliseconds bound,
                               std::function<void(const Outcome&)> answered)
    : state_(std::make_shared<State>()) {
    state_->answered = std::move(answered);
    // As the engine makes the web process's sandbox: its namespaces and
    // mounts, around the sandbox program itself; nothing in it is left to
    // run once the trial ends.
    std::vector<std::pair<std::shared_ptr<Attempt>, std::vector<std::string>>> runs;
    if (!programs.sandbox.empty()) {
        const std::string sandbox = programs.sandbox.string();
        runs.emplace_back(std::make_shared<Attempt>(Attempt::Kind::sandbox, sandbox),
                          std::vector<std::string>{sandbox, "--unshare-uts", "--unshare-pid", "--unshare-ipc",
                                                   "--unshare-net", "--die-with-parent", "--ro-bind", "/", "/", "--dev",
                                                   "/dev", "--proc", "/proc", "--tmpfs", "/tmp", "--", sandbox,
                                                   "--version"});
    }
    // Each helper loaded with its libraries. Started as the engine starts
    // them, they would load and start the whole engine beside the program's
    // own start and hold its first window and first page back.
    for (const auto& helper : {programs.networkProcess, programs.webProcess}) {
        runs.emplace_back(std::make_shared<Attempt>(Attempt::Kind::helper, helper.string()),
                          std::vector<std::string>{helper.string()});
    }
    state_->waiting = runs.size();
    std::vector<std::pair<std::shared_ptr<Attempt>, std::string>> unstarted;
    for (auto& [attempt, arguments] : runs) {
        attempt->trial = state_;
        state_->attempts.push_back(attempt);
        if (std::string why = state_->spawn(*attempt, arguments); !why.empty()) {
            unstarted.emplace_back(attempt, std::move(why));
            break;
        }
    }
    if (!unstarted.empty()) {
        // Answered from the loop, as every other outcome.
        auto [attempt, why] = std::move(unstarted.front());
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* failure = static_cast<std::pair<std::weak_ptr<Attempt>, std::string>*>(data);
                if (const auto failed = failure->first.lock()) {
                    if (const auto trial = failed->trial.lock()) {
                        trial->failed(*failed,
                                      failed->kind == Attempt::Kind::sandbox ? WebEngineFailure::Cause::sandboxProgram
                                                                             : WebEngineFailure::Cause::helper,
                                      failure->second);
                    }
                }
                return G_SOURCE_REMOVE;
            },
            new std::pair<std::weak_ptr<Attempt>, std::string>(attempt, std::move(why)),
            [](gpointer data) { delete static_cast<std::pair<std::weak_ptr<Attempt>, std::string>*>(data); });
        return;
    }
    state_->timer = g_timeout_add(static_cast<guint>(bound.count()), &State::boundPassed, state_.get());
}

WebEngineTrial::~WebEngineTrial() {
    state_->decided = true;
    state_->end();
}

}  // namespace velmora
