#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "VelmoraDomain/send/FileUploadTransport.h"
#include "VelmoraDomain/base/HTTPResponse.h"
#include "VelmoraDomain/session/OwnerDeviceClient.h"
#include "VelmoraDomain/session/OwnerDeviceFailure.h"
#include "VelmoraDomain/send/PayloadFile.h"
#include "VelmoraDomain/send/SendDraft.h"
#include "VelmoraDomain/base/TransportFailure.h"
#include "VelmoraDomain/send/UploadAnswer.h"
#include "VelmoraDomain/send/UploadRefusal.h"
#include "VelmoraDomain/send/UploadSlot.h"

// The device API calls with which one shared item travels to the computer:
// the upload limit, a slot for the item, the item's bytes sent to the slot,
// and the upload's state and cancellation. Each call follows the client's
// request rules (endpoint addresses, 60-second idle limit, JSON answers);
// none retries, waits or logs: the sender judges every outcome. Every call
// blocks; a triggered stop token ends its request, which then counts as
// `unreachable`.
namespace velmora {

// The largest upload in bytes, or nothing when the computer names no usable
// uploads endpoint. Fails with `unsupported` or `unreachable`, never `rejected`.
std::expected<std::optional<std::int64_t>, OwnerDeviceFailure> uploadLimit(const OwnerDeviceClient& client,
                                                                           std::stop_token stop = {});

// Asks the computer for a slot for the draft (POST form "uploads").
std::expected<UploadAnswer, UploadRefusal> prepareUpload(const OwnerDeviceClient& client, const SendDraft& draft,
                                                         const std::string& accessToken, std::stop_token stop = {});

// Streams exactly `sizeBytes` bytes of the open payload to the slot's
// address, as written, with the slot's own bearer token. The caller has
// checked the file's size against the draft; the file is never loaded.
std::expected<UploadAnswer, UploadRefusal> sendUpload(const OwnerDeviceClient& client, const UploadSlot& slot,
                                                      const PayloadFile& file, std::int64_t sizeBytes,
                                                      FileUploadTransport& transport, std::stop_token stop = {});

// How far the computer has come with the operation (GET "uploads?operation_id=").
std::expected<UploadAnswer, UploadRefusal> uploadState(const OwnerDeviceClient& client,
                                                       const std::string& operationID,
                                                       const std::string& accessToken, std::stop_token stop = {});

// Asks the computer to drop the operation (DELETE "uploads?operation_id=").
std::expected<UploadAnswer, UploadRefusal> cancelUpload(const OwnerDeviceClient& client,
                                                        const std::string& operationID,
                                                        const std::string& accessToken, std::stop_token stop = {});

// --- The shared reading of the four answer calls.

using UploadRequestPerformer = std::function<std::expected<HTTPResponse, TransportFailure>()>;

// Runs the request and reads its outcome: a transport failure is
// `unreachable`; 200 is read as an answer (slots checked against the
// client's computer); any other status as a refusal.
std::expected<UploadAnswer, UploadRefusal> exchangeUpload(const OwnerDeviceClient& client,
                                                          const UploadRequestPerformer& perform);

// The refusal a non-200 answer means, from its status and the body's
// "error" and "error_description".
UploadRefusal uploadRefusal(int status, const std::optional<std::string>& error,
                            const std::optional<std::string>& description);

// The sentences of the refusals that carry no text of the computer's.
inline constexpr const char* uploadSlotRefusedText = "Your computer gave an address this app does not send files to.";
inline constexpr const char* uploadNoRoomText = "Your computer does not have room for this file.";
inline constexpr const char* uploadRefusedText = "Your computer refused this file.";

}  // namespace velmora
