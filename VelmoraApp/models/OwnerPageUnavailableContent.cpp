/*
 * Turns a reason and a few strings into all the data the page-unavailable view needs: texts, icon,
 * buttons and accessibility identifiers. Parts that both reasons share are filled in first, then
 * the switch adds what differs. Nothing is kept between calls, and the views passed in are copied
 * into owned strings, so the result may outlive them.
 */
#include "VelmoraApp/models/OwnerPageUnavailableContent.h"

namespace velmora {

namespace {

// Copies the stem first because two string views cannot be added directly; "velmora-home" with
// "-retry" gives "velmora-home-retry".
std::string joined(std::string_view stem, std::string_view suffix) {
    std::string text(stem);
    text += suffix;
    return text;
}

}  // namespace

OwnerPageUnavailableContent OwnerPageUnavailableContent::make(OwnerPageUnavailableReason reason, std::string_view name,
                                                              std::string_view failureDetail,
                                                              std::string_view identifier) {
    OwnerPageUnavailableContent content;
    content.headingIdentifier = joined(identifier, "-heading");
    content.descriptionIdentifier = joined(identifier, "-description");
    // Built once because both reasons offer it; it stays outlined even where it is the only
    // button.
    const OwnerPageUnavailableAction retry(OwnerPageUnavailableAction::Kind::retry, "Try Again",
                                           joined(identifier, "-retry"), false);
    switch (reason) {
        case OwnerPageUnavailableReason::failed:
            content.containerIdentifier = joined(identifier, "-failure");
            content.iconName = "network-wireless-offline-symbolic";
            content.heading = joined(name, " did not answer.");
            // The one place the detail is used; the notOffered form writes its own description.
            content.description = std::string(failureDetail);
            content.actions = {retry};
            break;
        case OwnerPageUnavailableReason::notOffered: {
            // The device and the browser are inserted values of one sentence.
            const std::string_view device = "device";
            const std::string_view browser = "a browser";
            content.containerIdentifier = joined(identifier, "-not-offered");
            content.iconName = "software-update-available-symbolic";
            content.heading = joined(name, " cannot open here yet.");
            content.description = "Your computer signed this " + std::string(device) +
                                  " in, but its software is too old to open " + std::string(name) +
                                  " in the app. Update it from Home in " + std::string(browser) + ", then try again.";
            // The browser button is the prominent one and comes first, because the update that the
            // description asks for is made in a browser.
            content.actions = {OwnerPageUnavailableAction(OwnerPageUnavailableAction::Kind::openAddress,
                                                          "Open in Browser", joined(identifier, "-open-in-safari"),
                                                          true),
                               retry};
            break;
        }
    }
    return content;
}

}  // namespace velmora
