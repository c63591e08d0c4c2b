// Reads the accessibility tree of one application over AT-SPI, as a screen
// reader does, from a process of its own. It serves commands, one a line on
// standard input, and answers each with one line on standard output:
//
//   find      waits (a bounded time) until the application is on the
//             desktop: "found" or "missing"
//   walk      asks every object of the application for what a screen reader
//             needs to find its way (name, role, states, interfaces,
//             relations, parent, place and children): "walked <objects>"
//   count     reads how many windows the application has and keeps the
//             number: "counted <windows>"
//   children  asks for each of the windows counted last and walks it, as a
//             reader does that counted before a window went: "walked <objects>"
//   press     from now on asks, from threads of its own and without pause,
//             for the last of the windows counted last, as a reader does
//             that keeps its list of windows up to date: "pressing" once
//             the first of these questions is answered, else "not answering"
//   release   stops asking: "released <answers>"
//   focused   finds the object that says it has the keyboard focus:
//             "focused <role> <selected|unselected> <name>" (spaces in the
//             role become '-'), or "focused none"
//   activate <role> <name>
//             walks the application as a test driver looks for a control,
//             asking each object its name, role and states, and performs
//             the first action of the first visible object of that role
//             ('-' for spaces, as above) and name: "activated", "refused"
//             when it has no action or the action failed, or "absent".
//             GTK says "showing" of windows only, and "visible" also of
//             a widget in a stack's page not shown: the caller presses
//             only what it knows to be on screen
//
// Every question goes over the bus (no cache), so the application answers
// each one. Usage: velmora-accessible-tree-reader <process id>
#include <atspi/atspi.h>
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A tree deeper than this is a cycle in the answers, not a window.
constexpr int deepestLevel = 80;

void clear(GError*& error) { g_clear_error(&error); }

int walk(AtspiAccessible* object, int level) {
    GError* error = nullptr;
    int objects = 1;
    g_free(atspi_accessible_get_name(object, &error));
    clear(error);
    atspi_accessible_get_role(object, &error);
    clear(error);
    if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) g_object_unref(states);
    if (GArray* interfaces = atspi_accessible_get_interfaces(object)) g_array_free(interfaces, TRUE);
    if (GArray* relations = atspi_accessible_get_relation_set(object, &error)) {
        for (guint i = 0; i < relations->len; ++i) g_object_unref(g_array_index(relations, AtspiRelation*, i));
        g_array_free(relations, TRUE);
    }
    clear(error);
    atspi_accessible_get_index_in_parent(object, &error);
    clear(error);
    if (AtspiAccessible* parent = atspi_accessible_get_parent(object, &error)) g_object_unref(parent);
    clear(error);
    const gint children = atspi_accessible_get_child_count(object, &error);
    clear(error);
    for (gint i = 0; i < children && level < deepestLevel; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
        clear(error);
        if (child == nullptr) continue;
        objects += walk(child, level + 1);
        g_object_unref(child);
    }
    return objects;
}

// The first object below `object` whose states say it has the focus, with
// a reference, or null.
AtspiAccessible* findFocused(AtspiAccessible* object, int level) {
    if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) {
        const bool focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        g_object_unref(states);
        if (focused) return ATSPI_ACCESSIBLE(g_object_ref(object));
    }
    GError* error = nullptr;
    const gint children = atspi_accessible_get_child_count(object, &error);
    clear(error);
    AtspiAccessible* found = nullptr;
    for (gint i = 0; i < children && level < deepestLevel && found == nullptr; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
        clear(error);
        if (child == nullptr) continue;
        found = findFocused(child, level + 1);
        g_object_unref(child);
    }
    return found;
}

std::string roleWordOf(AtspiAccessible* object) {
    GError* error = nullptr;
    char* role = atspi_accessible_get_role_name(object, &error);
    clear(error);
    std::string roleWord = role != nullptr ? role : "unknown";
    g_free(role);
    for (char& c : roleWord) {
        if (c == ' ') c = '-';
    }
    return roleWord;
}

// Walks the whole tree below `object`, as `walk` does, and keeps in `found`
// (with a reference) the first visible object of that role and name.
void findVisible(AtspiAccessible* object, int level, const std::string& roleWord, const std::string& name,
                 AtspiAccessible*& found) {
    GError* error = nullptr;
    char* objectName = atspi_accessible_get_name(object, &error);
    clear(error);
    bool visible = false;
    if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) {
        visible = atspi_state_set_contains(states, ATSPI_STATE_VISIBLE);
        g_object_unref(states);
    }
    if (found == nullptr && visible && objectName != nullptr && name == objectName && roleWordOf(object) == roleWord) {
        found = ATSPI_ACCESSIBLE(g_object_ref(object));
    }
    g_free(objectName);
    const gint children = atspi_accessible_get_child_count(object, &error);
    clear(error);
    for (gint i = 0; i < children && level < deepestLevel; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
        clear(error);
        if (child == nullptr) continue;
        findVisible(child, level + 1, roleWord, name, found);
        g_object_unref(child);
    }
}

std::string activate(AtspiAccessible* application, const std::string& roleAndName) {
    const auto space = roleAndName.find(' ');
    if (space == std::string::npos) return "absent";
    AtspiAccessible* found = nullptr;
    findVisible(application, 0, roleAndName.substr(0, space), roleAndName.substr(space + 1), found);
    if (found == nullptr) return "absent";
    bool done = false;
    if (AtspiAction* action = atspi_accessible_get_action_iface(found)) {
        GError* error = nullptr;
        done = atspi_action_get_n_actions(action, &error) > 0 && atspi_action_do_action(action, 0, &error);
        clear(error);
        g_object_unref(action);
    }
    g_object_unref(found);
    return done ? "activated" : "refused";
}

std::string describeFocused(AtspiAccessible* object) {
    GError* error = nullptr;
    char* name = atspi_accessible_get_name(object, &error);
    clear(error);
    bool selected = false;
    if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) {
        selected = atspi_state_set_contains(states, ATSPI_STATE_SELECTED);
        g_object_unref(states);
    }
    std::string answer = roleWordOf(object) + (selected ? " selected " : " unselected ") + (name != nullptr ? name : "");
    g_free(name);
    return answer;
}

// The application of that process on the desktop, or null.
AtspiAccessible* findApplication(guint processID) {
    GError* error = nullptr;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, &error);
    clear(error);
    for (gint i = 0; i < count && found == nullptr; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, &error);
        clear(error);
        if (application == nullptr) continue;
        if (atspi_accessible_get_process_id(application, &error) == processID) {
            found = application;
        } else {
            g_object_unref(application);
        }
        clear(error);
    }
    g_object_unref(desktop);
    if (found != nullptr) atspi_accessible_set_cache_mask(found, ATSPI_CACHE_NONE);
    return found;
}

// The accessibility bus on a connection of the reader's own, for questions
// from other threads; null when there is none.
GDBusConnection* connectToBus() {
    const char* address = g_getenv("AT_SPI_BUS_ADDRESS");
    if (address == nullptr) return nullptr;
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    clear(error);
    return bus;
}

// Questions for one window of the application, sent without pause until
// stopped: several in flight at once, so that the application always has
// one waiting whenever its loop turns.
class Presser {
public:
    Presser(GDBusConnection* bus, const std::string& busName, gint window) : bus_(bus) {
        for (int i = 0; i < askersAtOnce; ++i) {
            askers_.emplace_back([this, busName, window] { ask(busName, window); });
        }
    }

    ~Presser() {
        stop_ = true;
        for (auto& asker : askers_) asker.join();
    }

    Presser(const Presser&) = delete;
    Presser& operator=(const Presser&) = delete;

    // Whether the application answered a first question within a bound.
    bool answering() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (answers_ == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return answers_ > 0;
    }

    long answers() const { return answers_; }

private:
    static constexpr int askersAtOnce = 3;

    void ask(const std::string& busName, gint window) {
        while (!stop_) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(
                bus_, busName.c_str(), "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible",
                "GetChildAtIndex", g_variant_new("(i)", window), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
                nullptr, &error);
            if (reply != nullptr) {
                ++answers_;
                g_variant_unref(reply);
            } else {
                // Gone or not answering: no point in asking at full speed.
                clear(error);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    GDBusConnection* bus_;
    std::atomic<bool> stop_{false};
    std::atomic<long> answers_{0};
    std::vector<std::thread> askers_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: velmora-accessible-tree-reader <process id>\n";
        return 2;
    }
    const auto processID = static_cast<guint>(std::strtoul(argv[1], nullptr, 10));
    if (atspi_init() < 0) {
        std::cerr << "no accessibility bus\n";
        return 1;
    }
    AtspiAccessible* application = nullptr;
    gint counted = 0;
    GDBusConnection* bus = nullptr;
    std::unique_ptr<Presser> presser;
    std::string command;
    while (std::getline(std::cin, command)) {
        GError* error = nullptr;
        if (command == "find") {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (application == nullptr && std::chrono::steady_clock::now() < deadline) {
                application = findApplication(processID);
                if (application == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::cout << (application != nullptr ? "found" : "missing") << std::endl;
        } else if (application == nullptr) {
            std::cout << "missing" << std::endl;
        } else if (command == "walk") {
            std::cout << "walked " << walk(application, 0) << std::endl;
        } else if (command == "count") {
            counted = atspi_accessible_get_child_count(application, &error);
            clear(error);
            std::cout << "counted " << counted << std::endl;
        } else if (command == "children") {
            int objects = 0;
            for (gint i = 0; i < counted; ++i) {
                AtspiAccessible* window = atspi_accessible_get_child_at_index(application, i, &error);
                clear(error);
                if (window == nullptr) continue;
                objects += walk(window, 1);
                g_object_unref(window);
            }
            std::cout << "walked " << objects << std::endl;
        } else if (command == "press") {
            presser.reset();
            if (bus == nullptr) bus = connectToBus();
            if (bus != nullptr) {
                presser = std::make_unique<Presser>(bus, ATSPI_OBJECT(application)->app->bus_name, counted - 1);
            }
            std::cout << (presser && presser->answering() ? "pressing" : "not answering") << std::endl;
        } else if (command == "release") {
            const long answers = presser ? presser->answers() : 0;
            presser.reset();
            std::cout << "released " << answers << std::endl;
        } else if (command == "focused") {
            AtspiAccessible* focused = findFocused(application, 0);
            std::cout << "focused " << (focused != nullptr ? describeFocused(focused) : "none") << std::endl;
            if (focused != nullptr) g_object_unref(focused);
        } else if (command.rfind("activate ", 0) == 0) {
            std::cout << activate(application, command.substr(std::string("activate ").size())) << std::endl;
        } else {
            std::cout << "unknown" << std::endl;
        }
    }
    presser.reset();
    if (bus != nullptr) g_object_unref(bus);
    if (application != nullptr) g_object_unref(application);
    return 0;
}
