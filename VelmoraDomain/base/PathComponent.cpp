/*
 * Rejects names that could leave their folder, span several components or be cut short by C calls.
 */
#include "VelmoraDomain/base/PathComponent.h"

namespace velmora {

bool isPlainComponent(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace velmora
