#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// A form value percent-encoded: Unicode letters, marks and digits and
// "-", ".", "_", "~" stay as they are (as their UTF-8 bytes); every other
// character becomes "%" and two upper-case hex digits per UTF-8 byte. Bytes
// that are not well-formed UTF-8 are escaped one by one.
std::string formEncodedValue(std::string_view value);

// "name=value" pairs in order, joined by "&"; names as they are, values
// encoded by formEncodedValue.
std::string formEncodedBody(const FormFields& fields);

}  // namespace velmora
