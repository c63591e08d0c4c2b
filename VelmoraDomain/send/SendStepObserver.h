#pragma once

#include <functional>
#include <string_view>

namespace velmora {

// Told the name of each step that the outbox store and staging reach on
// disk, just after the step. Tests use it to stop a process at a chosen
// point; the product leaves it empty.
using SendStepObserver = std::function<void(std::string_view step)>;

}  // namespace velmora
