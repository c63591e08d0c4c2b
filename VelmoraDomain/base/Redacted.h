#pragma once

#include <ostream>
#include <sstream>
#include <string>

// Types that carry a secret print a fixed text and nothing of their content,
// both through operator<< and through GoogleTest's PrintTo, so that no failing
// test or message ever shows a token.
#define VELMORA_REDACTED_DESCRIPTION(Type, fixedText)                                               \
    inline std::ostream& operator<<(std::ostream& out, const Type&) { return out << (fixedText); } \
    inline void PrintTo(const Type&, std::ostream* out) { *out << (fixedText); }                   \
    inline std::string description(const Type&) { return (fixedText); }

// For secret-carrying types without a text of their own.
#define VELMORA_REDACTED(Type) VELMORA_REDACTED_DESCRIPTION(Type, "<redacted " #Type ">")
