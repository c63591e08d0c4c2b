/*
 * Builds the English sentences shown for clients that ask to connect, purely from the arguments
 * and with no state kept between calls. The front client stands for the whole list, so the title's
 * name and the subtitle's minutes describe the same client only when both get the list in the same
 * order.
 */
#include "VelmoraApp/models/WaitingClientsText.h"

namespace velmora {

std::string WaitingClientsText::noticeTitle(const std::vector<WaitingClient>& clients) {
    // Without this exit, front() would be undefined on an empty vector and size() - 1 would wrap
    // round to a huge unsigned number.
    if (clients.empty()) {
        return {};
    }
    const std::string& first = clients.front().label;
    const std::size_t others = clients.size() - 1;
    // The title counts the clients besides the named one: three clients give others = 2 and "2
    // other clients".
    if (others == 0) {
        return first + " asks to connect";
    }
    if (others == 1) {
        return first + " and 1 other client ask to connect";
    }
    return first + " and " + std::to_string(others) + " other clients ask to connect";
}

std::string WaitingClientsText::noticeSubtitle(const std::vector<WaitingClient>& clients, bool canReview, Date now) {
    if (!canReview || clients.empty()) {
        return "Review this request on your computer in a browser";
    }
    // The minutes are the front client's, with no comparison against the rest, so the caller's
    // order decides which client counts as the first.
    const std::string minutes = std::to_string(clients.front().minutesLeft(now));
    if (clients.size() == 1) {
        return "Expires in " + minutes + " min";
    }
    return "The first expires in " + minutes + " min";
}

std::string WaitingClientsText::rowDetail(const WaitingClient& client, bool canReview, Date now) {
    if (!canReview) {
        return "Asks to connect \u00B7 review it on your computer in a browser";
    }
    return "Asks to connect \u00B7 expires in " + std::to_string(client.minutesLeft(now)) + " min";
}

std::string WaitingClientsText::reviewProblem(OwnerConfirmation answer) {
    switch (answer) {
        case OwnerConfirmation::noAgent:
            return "Velmora cannot ask for your password: no password prompt is running on this desktop. Log out "
                   "and back in, then try again.";
        case OwnerConfirmation::actionNotInstalled:
            return "Velmora cannot ask for your password: part of Velmora is missing. Reinstall Velmora, then try "
                   "again.";
        case OwnerConfirmation::noPolkit:
            return "Velmora cannot ask for your password: this device has no password service (polkit). Install "
                   "polkit, or ask whoever looks after this device.";
        case OwnerConfirmation::polkitFailed:
            return "Velmora cannot ask for your password: the password service of this device (polkit) is not "
                   "responding. Try again in a moment.";
        // These answers fall through to the empty string. With no default label, a compiler that
        // warns about unhandled enumerators can point out a newly added one.
        case OwnerConfirmation::confirmed:
        case OwnerConfirmation::notConfirmed:
            break;
    }
    return {};
}

}  // namespace velmora
