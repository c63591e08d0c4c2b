#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "VelmoraDomain/base/Url.h"

namespace velmora {

// What a web view of the owner's computer opens. Views compare documents to
// tell whether the one they show has changed.
class HomeDocument {
public:
    enum class Case {
        remote,   // opened through the web-session exchange
        page,     // loaded directly
        bundled,  // a page held as text, loaded with `url` as its base address
    };

    static HomeDocument remote(Url url) { return HomeDocument(Case::remote, std::move(url), std::nullopt); }
    static HomeDocument page(Url url) { return HomeDocument(Case::page, std::move(url), std::nullopt); }
    static HomeDocument bundled(std::string html, Url url) {
        return HomeDocument(Case::bundled, std::move(url), std::move(html));
    }

    Case kind() const { return kind_; }
    const Url& url() const { return url_; }
    // Present exactly for bundled documents.
    const std::optional<std::string>& html() const { return html_; }

    bool operator==(const HomeDocument&) const = default;

private:
    HomeDocument(Case kind, Url url, std::optional<std::string> html)
        : kind_(kind), url_(std::move(url)), html_(std::move(html)) {}

    Case kind_;
    Url url_;
    std::optional<std::string> html_;
};

inline std::ostream& operator<<(std::ostream& out, const HomeDocument& document) {
    switch (document.kind()) {
        case HomeDocument::Case::remote:
            return out << "remote(" << document.url().text() << ")";
        case HomeDocument::Case::page:
            return out << "page(" << document.url().text() << ")";
        case HomeDocument::Case::bundled:
            return out << "bundled(" << document.url().text() << ")";
    }
    return out;
}

}  // namespace velmora
