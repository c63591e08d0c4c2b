/*
 * Checks the strict JSON readers: parsing takes complete, well-formed text or gives nothing, and a
 * typed read of a key gives the value or one of three failures: wrong type, missing key or
 * malformed. The tests first turn text into a JSON value through a shared helper, then read keys
 * from it. One table drives the scalar readers in both their required and optional forms, with the
 * optional expectations derived from the required ones. The object and array readers are checked
 * by the address they return.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VelmoraDomain/base/StrictJson.h"

namespace velmora {
namespace {

using Failure = JsonReadFailure;

// T appears only in the return type, so it can't be deduced and each caller names it. The expected
// type must match the reader's result for the comparison to compile.
template <typename T>
std::expected<T, Failure> fails(Failure failure) {
    return std::unexpected(failure);
}

// For text expected to parse. If it doesn't, the failure is recorded and a null value is returned,
// so the calling test goes on without touching an empty optional.
nlohmann::json parsed(const std::string& text) {
    const std::optional<nlohmann::json> json = parseJson(text);
    EXPECT_TRUE(json.has_value()) << text;
    return json.value_or(nlohmann::json());
}

struct ValueCase {
    std::string object;  // read at key "k"
    std::expected<std::int64_t, Failure> integer;
    std::expected<double, Failure> number;
    std::expected<std::string, Failure> text;
    std::expected<bool, Failure> flag;
};

// No reader converts between types: true isn't 1, "1" isn't 1, and 1.0 isn't an integer although
// its value is whole. The one widening allowed is reading an integer as a number.
TEST(StrictJson, RequiredValuesCheckTheirTypeExactly) {
    const auto wrong = Failure::wrongType;
    const auto missing = Failure::missingKey;
    const std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();
    // The integer limits are tried on both sides: 9223372036854775807 is the largest int64 and is
    // read, while one more is the wrong type for an integer but still a number. A null value
    // counts as a missing key, and keys are case-sensitive, so "K" doesn't satisfy "k".
    const std::vector<ValueCase> cases = {
        {R"({"k": 1})", 1, 1.0, fails<std::string>(wrong), fails<bool>(wrong)},
        {R"({"k": -3})", -3, -3.0, fails<std::string>(wrong), fails<bool>(wrong)},
        {R"({"k": true})", fails<std::int64_t>(wrong), fails<double>(wrong), fails<std::string>(wrong), true},
        {R"({"k": false})", fails<std::int64_t>(wrong), fails<double>(wrong), fails<std::string>(wrong), false},
        {R"({"k": 1.5})", fails<std::int64_t>(wrong), 1.5, fails<std::string>(wrong), fails<bool>(wrong)},
        {R"({"k": 1.0})", fails<std::int64_t>(wrong), 1.0, fails<std::string>(wrong), fails<bool>(wrong)},
        {R"({"k": "1"})", fails<std::int64_t>(wrong), fails<double>(wrong), "1", fails<bool>(wrong)},
        {R"({"k": ""})", fails<std::int64_t>(wrong), fails<double>(wrong), "", fails<bool>(wrong)},
        {R"({"k": 9223372036854775807})", maxInt, 9223372036854775807.0, fails<std::string>(wrong), fails<bool>(wrong)},
        {R"({"k": 9223372036854775808})", fails<std::int64_t>(wrong), 9223372036854775808.0, fails<std::string>(wrong),
         fails<bool>(wrong)},
        {R"({"k": -9223372036854775808})", std::numeric_limits<std::int64_t>::min(), -9223372036854775808.0,
         fails<std::string>(wrong), fails<bool>(wrong)},
        {R"({"k": []})", fails<std::int64_t>(wrong), fails<double>(wrong), fails<std::string>(wrong), fails<bool>(wrong)},
        {R"({"k": {}})", fails<std::int64_t>(wrong), fails<double>(wrong), fails<std::string>(wrong), fails<bool>(wrong)},
        {R"({"k": null})", fails<std::int64_t>(missing), fails<double>(missing), fails<std::string>(missing),
         fails<bool>(missing)},
        {R"({"K": 1, "other": 2})", fails<std::int64_t>(missing), fails<double>(missing), fails<std::string>(missing),
         fails<bool>(missing)},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.object);
        const nlohmann::json json = parsed(c.object);
        EXPECT_EQ(requiredInt(json, "k"), c.integer);
        EXPECT_EQ(requiredNumber(json, "k"), c.number);
        EXPECT_EQ(requiredString(json, "k"), c.text);
        EXPECT_EQ(requiredBool(json, "k"), c.flag);

        // An optional key reads null and absence as no value, anything else as the required reader does.
        const bool absent = !c.integer && c.integer.error() == missing;
        // Turns a required reader's expectation into the optional reader's. For {"k": 1.5} the
        // integer expectation stays wrongType and the number becomes an optional holding 1.5; for
        // {"k": null} all four become an empty optional. The integer column alone can decide
        // absence because a missing key is missing for all four types.
        const auto optionalOf = [absent](const auto& required) {
            using T = typename std::remove_cvref_t<decltype(required)>::value_type;
            if (absent) return std::expected<std::optional<T>, Failure>(std::nullopt);
            if (!required) return std::expected<std::optional<T>, Failure>(std::unexpected(required.error()));
            return std::expected<std::optional<T>, Failure>(*required);
        };
        EXPECT_EQ(optionalInt(json, "k"), optionalOf(c.integer));
        EXPECT_EQ(optionalNumber(json, "k"), optionalOf(c.number));
        EXPECT_EQ(optionalString(json, "k"), optionalOf(c.text));
        EXPECT_EQ(optionalBool(json, "k"), optionalOf(c.flag));
    }
}

TEST(StrictJson, NonObjectReadsAsMalformed) {
    // Each text is valid JSON, so parsing succeeds and the failure comes from the reader. A null
    // document is malformed, unlike a null value under a key, which is missing. Optional readers
    // report it too, rather than treating it as absence.
    for (const std::string text : {"[1]", "5", "\"k\"", "null", "true"}) {
        SCOPED_TRACE(text);
        const nlohmann::json json = parsed(text);
        EXPECT_EQ(requiredString(json, "k"), fails<std::string>(Failure::malformed));
        // The extra parentheses keep the commas between template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ(optionalInt(json, "k"), (std::expected<std::optional<std::int64_t>, Failure>(std::unexpected(Failure::malformed))));
        EXPECT_EQ(requiredObject(json, "k"), fails<const nlohmann::json*>(Failure::malformed));
        EXPECT_EQ(optionalArray(json, "k"), fails<const nlohmann::json*>(Failure::malformed));
    }
}

TEST(StrictJson, ParsesOnlyWholeWellFormedText) {
    // Among the refused texts are trailing content, a trailing comma, a comment, a byte that is
    // not UTF-8, and 1e999, which is well formed but exceeds the range of a double.
    for (const std::string text : {"", "{", "{\"a\":1} x", "{'a':1}", "{\"a\":1,}", "{\"a\":\"\xFF\"}", "// c\n{}", "NaN", "{\"k\": 1e999}"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseJson(text).has_value());
    }
    // Whitespace around the document is allowed. In the braces, a pair that starts with a string
    // builds an object, while {1, ...} starts with a number and builds an array.
    EXPECT_EQ(parseJson(" {\"a\": [1, \"\xC3\xA9\"]} \n"), (nlohmann::json{{"a", {1, "\xC3\xA9"}}}));
}

TEST(StrictJson, ExtraKeysAreIgnored) {
    const nlohmann::json json = parsed(R"({"name": "x", "count": 2, "extra": [1, {"deep": true}]})");
    EXPECT_EQ(requiredString(json, "name"), "x");
    EXPECT_EQ(requiredInt(json, "count"), 2);
}

TEST(StrictJson, DatesObjectsAndArrays) {
    const nlohmann::json json =
        parsed(R"({"whole": 1700000000, "fraction": 1.5, "text": "1", "flag": true, "object": {"a": 1}, "array": [1], "null": null})");
    // Dates follow the number rule: whole or fractional seconds are read, and text or a boolean is
    // the wrong type.
    EXPECT_EQ(requiredDate(json, "whole"), Date{1700000000});
    EXPECT_EQ(requiredDate(json, "fraction"), Date{1.5});
    EXPECT_EQ(requiredDate(json, "text"), fails<Date>(Failure::wrongType));
    EXPECT_EQ(requiredDate(json, "flag"), fails<Date>(Failure::wrongType));
    EXPECT_EQ(requiredDate(json, "null"), fails<Date>(Failure::missingKey));

    // Comparing addresses shows that the reader points into the document instead of copying, so
    // the document must outlive the result.
    EXPECT_EQ(requiredObject(json, "object"), &json.at("object"));
    EXPECT_EQ(requiredObject(json, "array"), fails<const nlohmann::json*>(Failure::wrongType));
    EXPECT_EQ(requiredObject(json, "null"), fails<const nlohmann::json*>(Failure::missingKey));

    EXPECT_EQ(requiredArray(json, "array"), &json.at("array"));
    EXPECT_EQ(requiredArray(json, "object"), fails<const nlohmann::json*>(Failure::wrongType));
    EXPECT_EQ(requiredArray(json, "missing"), fails<const nlohmann::json*>(Failure::missingKey));

    EXPECT_EQ(optionalArray(json, "array"), &json.at("array"));
    // Absence is a success holding a null pointer, so callers must test the pointer as well as the
    // result. A value of another type is still an error.
    EXPECT_EQ(optionalArray(json, "missing"), nullptr);
    EXPECT_EQ(optionalArray(json, "null"), nullptr);
    EXPECT_EQ(optionalArray(json, "object"), fails<const nlohmann::json*>(Failure::wrongType));
}

}  // namespace
}  // namespace velmora
