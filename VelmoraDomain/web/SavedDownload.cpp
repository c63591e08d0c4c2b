/*
 * Derives the display name from the last component of the stored path.
 */
#include "VelmoraDomain/web/SavedDownload.h"

namespace velmora {

std::string SavedDownload::name() const {
    return file_.filename().string();
}

}  // namespace velmora
