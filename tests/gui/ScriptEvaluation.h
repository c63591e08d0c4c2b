#pragma once

#include <memory>
#include <optional>
#include <string>

#include <webkit/webkit.h>

namespace velmora {

// What a script evaluated in a page came to, as text ("null" for null).
struct Evaluation {
    bool done = false;
    std::optional<std::string> value;  // absent when the evaluation failed
};

// Starts evaluating `script` in `view`'s page; the answer arrives on a later
// turn of the main loop.
inline std::shared_ptr<Evaluation> evaluate(WebKitWebView* view, const std::string& script) {
    auto result = std::make_shared<Evaluation>();
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            std::unique_ptr<std::shared_ptr<Evaluation>> result(static_cast<std::shared_ptr<Evaluation>*>(data));
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, nullptr)) {
                char* text = jsc_value_to_string(value);
                (*result)->value = text;
                g_free(text);
                g_object_unref(value);
            }
            (*result)->done = true;
        },
        new std::shared_ptr<Evaluation>(result));
    return result;
}

}  // namespace velmora
