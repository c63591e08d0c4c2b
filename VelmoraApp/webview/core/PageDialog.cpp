#include "VelmoraApp/webview/core/PageDialog.h"

#include <utility>

namespace velmora {

PageDialog PageDialog::alert(const std::optional<Url>& page, std::string message) {
    return PageDialog(Kind::alert, page, std::move(message), {});
}

PageDialog PageDialog::confirm(const std::optional<Url>& page, std::string message) {
    return PageDialog(Kind::confirm, page, std::move(message), {});
}

PageDialog PageDialog::prompt(const std::optional<Url>& page, std::string message,
                              std::optional<std::string> defaultText) {
    return PageDialog(Kind::prompt, page, std::move(message), std::move(defaultText).value_or(""));
}

// The title names the page's origin as its security origin would: a port
// that is written but is the usual one of the web is left out.
std::string PageDialog::title(const std::optional<Url>& page) {
    if (!page) {
        return {};
    }
    const auto host = page->host();
    if (!host || host->empty()) {
        return {};
    }
    // An IPv6 address keeps its brackets, so that a port after it stays readable.
    std::string text = host->find(':') == std::string::npos ? *host : "[" + *host + "]";
    const int port = page->port().value_or(0);
    if (port != 0 && port != 80 && port != 443) {
        text += ":" + std::to_string(port);
    }
    return text;
}

std::vector<std::string_view> PageDialog::buttons() const {
    if (kind_ == Kind::alert) {
        return {okButton};
    }
    return {okButton, cancelButton};
}

PageDialog::Answer PageDialog::answer(bool accepted, std::string_view fieldText) const {
    if (!accepted) {
        return cancelled();
    }
    return hasField() ? std::string(fieldText) : std::string();
}

}  // namespace velmora
