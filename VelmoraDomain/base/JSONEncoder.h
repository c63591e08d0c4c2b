#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "VelmoraDomain/base/Date.h"

namespace velmora {

// Writes every JSON the system stores: compact, keys sorted, dates as seconds
// since 1970 (an integer when the instant is whole, else with its fraction).
class JSONEncoder {
public:
    std::string encode(const nlohmann::json& value) const;
    nlohmann::json date(Date date) const;
};

JSONEncoder makeJSONEncoder();

}  // namespace velmora
