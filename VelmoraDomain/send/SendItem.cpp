/*
 * Decides from the status alone which outbox entries a sending run takes up, and prints an entry
 * as its draft, a space and its status.
 */
#include "VelmoraDomain/send/SendItem.h"

namespace velmora {

bool SendItem::isWaitingToSend() const {
    switch (status.kind()) {
        case SendStatus::Case::saved:
        case SendStatus::Case::importing:
            return true;
        case SendStatus::Case::received:
            return false;
        case SendStatus::Case::failed:
            return status.failure()->retriesUnasked();
    }
    return false;
}

std::ostream& operator<<(std::ostream& out, const SendItem& item) { return out << item.draft << " " << item.status; }

}  // namespace velmora
