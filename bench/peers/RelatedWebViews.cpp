// The page-memory benchmark's peer (bench/page-memory.sh): the smallest
// WebKitGTK program that keeps one web view and, one after another, makes a
// view related to it, loads the given address in it, and destroys it once
// loaded, COUNT times. After view WARM-UP and after the last, once a second
// has passed, it prints the memory it has written that no other process
// shares (Private_Dirty of /proc/self/smaps_rollup: a library's clean pages
// count as private only while no other process maps them, so they move as
// web processes come and go), then the proportional set size of itself and
// every process under it, and how many of those are web processes:
//   private-kib <views made> <KiB>
//   tree-pss-kib <views made> <KiB>
//   web-processes <views made> <count>
// With "ephemeral" after the counts, each made view has a new non-persistent
// network session of its own instead, as velmora's computer pages have.
// With "driven" in place of the counts it makes no view of itself: its
// "Open page" button makes one and loads the address, its "Back" button
// destroys it, pressed by whoever drives it (through the accessibility bus,
// as a screen reader or a test driver does); it prints nothing, and the
// driver reads its memory. Each button shows only while it can be pressed;
// their labels are named bench-open-page and bench-back.
// Like velmora, it is a unique application on the session bus.
//
//   bench_RelatedWebViews ADDRESS COUNT WARM-UP [ephemeral]
//   bench_RelatedWebViews ADDRESS driven [ephemeral]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <webkit/webkit.h>

namespace {

long ownPrivateKib() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string word;
    long total = 0;
    while (rollup >> word) {
        if (word == "Private_Dirty:") {
            long kib = 0;
            rollup >> kib;
            total += kib;
        }
    }
    return total;
}

std::string firstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

long pssKib(int pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string word;
    while (rollup >> word) {
        if (word == "Pss:") {
            long kib = 0;
            rollup >> kib;
            return kib;
        }
    }
    return 0;
}

// Adds the PSS of `pid` and every process under it, and counts its web processes.
void addTree(int pid, long& kib, int& webProcesses) {
    kib += pssKib(pid);
    if (firstLine("/proc/" + std::to_string(pid) + "/comm") == "WebKitWebProces") ++webProcesses;  // cut at 15
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (GDir* dir = g_dir_open(tasks.c_str(), 0, nullptr)) {
        while (const char* task = g_dir_read_name(dir)) {
            std::ifstream children(tasks + "/" + task + "/children");
            int child = 0;
            while (children >> child) addTree(child, kib, webProcesses);
        }
        g_dir_close(dir);
    }
}

struct Run {
    std::string address;
    int count = 0;
    int warmUp = 0;
    int made = 0;
    bool ephemeral = false;
    bool driven = false;
    Gtk::Box* box = nullptr;
    Gtk::Button* open = nullptr;
    Gtk::Button* back = nullptr;
    WebKitWebView* keeper = nullptr;
    WebKitWebView* current = nullptr;
    Glib::RefPtr<Gtk::Application> application;
};

void makeNext(Run& run);
void makeView(Run& run);

void report(Run& run, bool last) {
    // A second for the main loop to settle, as the velmora side gets.
    Glib::signal_timeout().connect_once(
        [&run, last] {
            std::printf("private-kib %d %ld\n", run.made, ownPrivateKib());
            long tree = 0;
            int webProcesses = 0;
            addTree(static_cast<int>(getpid()), tree, webProcesses);
            std::printf("tree-pss-kib %d %ld\nweb-processes %d %d\n", run.made, tree, run.made, webProcesses);
            std::fflush(stdout);
            if (last) {
                run.application->quit();
            } else {
                makeNext(run);
            }
        },
        1000);
}

void viewLoaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& run = *static_cast<Run*>(data);
    if (event != WEBKIT_LOAD_FINISHED || view != run.current) return;
    g_signal_handlers_disconnect_by_data(view, data);
    if (run.driven) {
        run.back->set_visible(true);
        return;
    }
    // Out of the signal first: WebKit is still inside its report.
    Glib::signal_idle().connect_once([&run] {
        gtk_box_remove(run.box->gobj(), GTK_WIDGET(run.current));
        run.current = nullptr;
        if (run.made == run.warmUp || run.made == run.count) {
            report(run, run.made == run.count);
        } else {
            makeNext(run);
        }
    });
}

void makeNext(Run& run) {
    ++run.made;
    makeView(run);
}

void makeView(Run& run) {
    if (run.ephemeral) {
        WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
        run.current = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
        g_object_unref(session);
    } else {
        run.current = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", run.keeper, nullptr));
    }
    gtk_widget_set_vexpand(GTK_WIDGET(run.current), TRUE);
    gtk_box_append(run.box->gobj(), GTK_WIDGET(run.current));
    g_signal_connect(run.current, "load-changed", G_CALLBACK(viewLoaded), &run);
    webkit_web_view_load_uri(run.current, run.address.c_str());
}

void keeperLoaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    g_signal_handlers_disconnect_by_data(view, data);
    auto& run = *static_cast<Run*>(data);
    if (run.driven) {
        run.open->set_visible(true);
        return;
    }
    Glib::signal_idle().connect_once([&run] { makeNext(run); });
}

Gtk::Button* namedButton(const char* text, const char* name) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_name(name);
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_child(*label);
    // GTK names a button by its own label only.
    gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text, -1);
    button->set_visible(false);
    return button;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) return 2;
    Run run;
    run.driven = std::string(argv[2]) == "driven";
    if (argc != (run.driven ? 3 : 4) && argc != (run.driven ? 4 : 5)) return 2;
    run.ephemeral = std::string(argv[argc - 1]) == "ephemeral";
    run.address = argv[1];
    if (!run.driven) {
        run.count = std::atoi(argv[2]);
        run.warmUp = std::atoi(argv[3]);
        if (run.count < 1 || run.warmUp < 1 || run.warmUp >= run.count) return 2;
    }
    run.application =
        Gtk::Application::create("org.velmora.bench.RelatedWebViews", Gio::Application::Flags::DEFAULT_FLAGS);
    std::unique_ptr<Gtk::ApplicationWindow> window;
    run.application->signal_activate().connect([&] {
        window = std::make_unique<Gtk::ApplicationWindow>(run.application);
        window->set_default_size(1080, 760);
        run.box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        window->set_child(*run.box);
        if (run.driven) {
            run.open = namedButton("Open page", "bench-open-page");
            run.open->signal_clicked().connect([&run] {
                run.open->set_visible(false);
                makeView(run);
            });
            run.back = namedButton("Back", "bench-back");
            run.back->signal_clicked().connect([&run] {
                run.back->set_visible(false);
                gtk_box_remove(run.box->gobj(), GTK_WIDGET(run.current));
                run.current = nullptr;
                run.open->set_visible(true);
            });
            run.box->append(*run.open);
            run.box->append(*run.back);
        }
        run.keeper = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_widget_set_vexpand(GTK_WIDGET(run.keeper), TRUE);
        gtk_box_append(run.box->gobj(), GTK_WIDGET(run.keeper));
        g_signal_connect(run.keeper, "load-changed", G_CALLBACK(keeperLoaded), &run);
        webkit_web_view_load_uri(run.keeper, run.address.c_str());
        window->present();
    });
    return run.application->run(1, argv);
}
