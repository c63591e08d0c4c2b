#pragma once

#include <ostream>
#include <string>

#include "VelmoraDomain/send/SendDraft.h"
#include "VelmoraDomain/send/SendStatus.h"

namespace velmora {

// One outbox entry: what was saved and how far it has come. Kept on disk as
// two records, never as one.
struct SendItem {
    SendDraft draft;
    SendStatus status = SendStatus::saved();

    const std::string& id() const { return draft.operationID; }
    // The items that a sending run picks up: not yet handed over, still being
    // imported, or failed in a way that is tried again unasked.
    bool isWaitingToSend() const;
    // Everything but `received` counts towards the outbox's capacity.
    bool isReceived() const { return status.kind() == SendStatus::Case::received; }

    bool operator==(const SendItem&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SendItem& item);

}  // namespace velmora
