#include "VelmoraDomain/send/FileUploadTransport.h"

#include <string>

#include <sys/stat.h>

namespace velmora {

std::expected<HTTPResponse, TransportFailure> FileUploadTransport::uploadOpenFile(const HTTPRequest& request,
                                                                                  int descriptor, std::int64_t length,
                                                                                  std::stop_token stop) {
    struct stat status {};
    if (descriptor < 0 || length < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size != length)
        return std::unexpected(TransportFailure::fileUnreadable);
    // Opening this link reaches the very file the descriptor holds, wherever its name has gone.
    return upload(request, std::filesystem::path("/proc/self/fd") / std::to_string(descriptor), std::move(stop));
}

}  // namespace velmora
