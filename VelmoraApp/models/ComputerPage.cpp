/*
 * Maps each page to its identity text and its fixed path, and joins that path to an origin's root
 * address.
 */
#include "VelmoraApp/models/ComputerPage.h"

namespace velmora {

std::string_view toText(ComputerPage page) {
    switch (page) {
        case ComputerPage::settings:
            return "computer-settings";
        case ComputerPage::clientAccess:
            return "client-access";
    }
    // Reached only by a value outside the enum, which counts as settings here and in path() alike.
    return "computer-settings";
}

namespace {

std::string_view path(ComputerPage page) {
    switch (page) {
        case ComputerPage::settings:
            return "/_system";
        case ComputerPage::clientAccess:
            return "/_system/agents";
    }
    return "/_system";
}

}  // namespace

Url url(ComputerPage page, const WebOrigin& origin) {
    Url root = origin.url();
    if (auto address = root.withPath(std::string(path(page)))) {
        return *address;
    }
    return root;
}

}  // namespace velmora
