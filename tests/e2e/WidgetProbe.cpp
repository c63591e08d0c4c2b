// A probe preloaded into a GTK program that another process watches and
// drives (LD_PRELOAD, with VELMORA_PROBE_DIR naming a folder): the share tool
// in the end-to-end tests, and the programs the start-up benchmark times.
// It changes nothing in the program; from the program's own main loop it
//   - appends to <dir>/events: "window-shown <ns>" after a window's first
//     painted frame, "web-loaded <address> <ns>" when a web view finishes a
//     load, "pressed <name>" (times are CLOCK_REALTIME nanoseconds);
//   - keeps <dir>/labels current: "<widget name>\t<text>" of every shown
//     label, one a line;
//   - activates the shown, sensitive widget named in <dir>/press once that
//     file appears, then removes it;
//   - runs the JavaScript in <dir>/script in the shown web view once that
//     file appears (as a page's own script would, e.g. following a link),
//     then removes it and appends "script-run <ns>".
#include <ctime>
#include <dlfcn.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include <gtk/gtk.h>

namespace {

// Set by the constructor below, which may run before this file's static
// initialisers: a plain pointer needs none.
const char* folder = nullptr;

long long nowNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void event(const std::string& line) {
    std::ofstream out(std::string(folder) + "/events", std::ios::app);
    out << line << '\n';
}

void firstPaint(GdkFrameClock* clock, gpointer data) {
    event("window-shown " + std::to_string(nowNanoseconds()));
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(firstPaint), data);
}

// Runs as a window maps, before its first frame is painted.
gboolean windowMapped(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    if (GTK_IS_WINDOW(widget) && g_object_get_data(G_OBJECT(widget), "velmora-probe") == nullptr) {
        g_object_set_data(G_OBJECT(widget), "velmora-probe", widget);
        GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
        if (clock != nullptr) g_signal_connect(clock, "after-paint", G_CALLBACK(firstPaint), widget);
    }
    return TRUE;
}

void loadChanged(GtkWidget* view, int loadEvent, gpointer) {
    constexpr int loadFinished = 3;
    if (loadEvent != loadFinished) return;
    const long long at = nowNanoseconds();
    gchar* uri = nullptr;
    g_object_get(view, "uri", &uri, nullptr);
    event(std::string("web-loaded ") + (uri ? uri : "") + " " + std::to_string(at));
    g_free(uri);
}

// Looked up in the program: the probe itself links no WebKit.
using EvaluateJavaScript = void (*)(GtkWidget*, const char*, gssize, const char*, const char*, GCancellable*,
                                    GAsyncReadyCallback, gpointer);

void runScript(GtkWidget* view, const std::string& script) {
    // The program may have loaded WebKit with a module of its own, out of
    // the global namespace: asked of the library itself.
    static void* webkit = dlopen("libwebkitgtk-6.0.so.4", RTLD_LAZY | RTLD_NOLOAD);
    static auto evaluate = reinterpret_cast<EvaluateJavaScript>(
        webkit != nullptr ? dlsym(webkit, "webkit_web_view_evaluate_javascript") : nullptr);
    if (evaluate != nullptr) evaluate(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void visit(GtkWidget* widget, std::ostringstream& labels, const std::string& press, bool& pressed,
           const std::string& script, bool& ran) {
    if (!gtk_widget_get_visible(widget)) return;
    const char* name = gtk_widget_get_name(widget);
    if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget)) {
        labels << name << '\t' << gtk_label_get_text(GTK_LABEL(widget)) << '\n';
    }
    // Known only once the program has made its first web view.
    static GType webView = 0;
    if (webView == 0) webView = g_type_from_name("WebKitWebView");
    if (webView != 0 && G_TYPE_CHECK_INSTANCE_TYPE(widget, webView) &&
        g_object_get_data(G_OBJECT(widget), "velmora-probe") == nullptr) {
        g_object_set_data(G_OBJECT(widget), "velmora-probe", widget);
        g_signal_connect(widget, "load-changed", G_CALLBACK(loadChanged), nullptr);
    }
    if (!ran && !script.empty() && webView != 0 && G_TYPE_CHECK_INSTANCE_TYPE(widget, webView) &&
        gtk_widget_get_mapped(widget)) {
        runScript(widget, script);
        ran = true;
    }
    if (!pressed && !press.empty() && press == name && gtk_widget_get_mapped(widget) &&
        gtk_widget_is_sensitive(widget)) {
        pressed = gtk_widget_activate(widget);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        visit(child, labels, press, pressed, script, ran);
    }
}

gboolean tick(gpointer) {
    if (!gtk_is_initialized()) return G_SOURCE_CONTINUE;
    std::string press;
    {
        std::ifstream in(std::string(folder) + "/press");
        std::getline(in, press);
    }
    std::string script;
    {
        std::ifstream in(std::string(folder) + "/script");
        script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool pressed = false;
    bool ran = false;
    std::ostringstream labels;
    GListModel* windows = gtk_window_get_toplevels();
    for (guint index = 0; index < g_list_model_get_n_items(windows); ++index) {
        auto* window = GTK_WIDGET(g_list_model_get_item(windows, index));
        visit(window, labels, press, pressed, script, ran);
        g_object_unref(window);
    }
    if (pressed) {
        std::remove((std::string(folder) + "/press").c_str());
        event("pressed " + press);
    }
    if (ran) {
        std::remove((std::string(folder) + "/script").c_str());
        event("script-run " + std::to_string(nowNanoseconds()));
    }
    {
        std::ofstream out(std::string(folder) + "/labels.partial");
        out << labels.str();
    }
    std::rename((std::string(folder) + "/labels.partial").c_str(), (std::string(folder) + "/labels").c_str());
    return G_SOURCE_CONTINUE;
}

__attribute__((constructor)) void startProbe() {
    const char* dir = std::getenv("VELMORA_PROBE_DIR");
    if (dir == nullptr || *dir == '\0') return;
    folder = g_strdup(dir);
    // Programs this one starts are not probed.
    unsetenv("VELMORA_PROBE_DIR");
    unsetenv("LD_PRELOAD");
    g_type_class_ref(GTK_TYPE_WINDOW);
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, windowMapped, nullptr, nullptr);
    g_timeout_add(10, tick, nullptr);
}

}  // namespace
