/*
 * Pins down the values that describe a send: where it goes, what is sent, how far it got and
 * whether it will be tried again. Encoded text is compared byte for byte, so a renamed key, a
 * changed key order or a new number format fails here. Decoding is then fed good text with one
 * thing altered, to show which differences are refused and which are ignored. The last test joins
 * a draft and a status into an item and checks that the item and its failure agree about retrying.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "VelmoraDomain/send/SendDestination.h"
#include "VelmoraDomain/send/SendDraft.h"
#include "VelmoraDomain/send/SendFailure.h"
#include "VelmoraDomain/send/SendItem.h"
#include "VelmoraDomain/send/SendStatus.h"
#include "VelmoraDomain/send/SentThing.h"

using namespace velmora;

namespace {

// Adds the key or overwrites it, leaving the rest of the object valid, so a refusal can only come
// from this one change. The text must parse as a JSON object, because parse throws on anything
// else.
std::string with(const std::string& json, const char* key, nlohmann::json value) {
    auto object = nlohmann::json::parse(json);
    object[key] = std::move(value);
    return object.dump();
}

// Erasing a key that is not there changes nothing, so a misspelled key would hand back the good
// text and the refusal expected by the caller would fail.
std::string without(const std::string& json, const char* key) {
    auto object = nlohmann::json::parse(json);
    object.erase(key);
    return object.dump();
}

// The fixed id, hash and time make the encoded bytes predictable. Only the kind and the time vary
// between tests.
SendDraft sampleDraft(SendDraft::Kind kind = SendDraft::Kind::file, Date savedAt = Date{1767225600}) {
    return SendDraft::make("0123456789abcdef0123456789abcdef", "https://computer.example", "report.pdf", 1234,
                           std::string(64, 'a'), kind, savedAt);
}

}  // namespace

TEST(SendDestination, NamesItsOriginWithoutDefaultPortOrTrailingSlash) {
    // The host is lower-cased and the final slash dropped, so two spellings of one address give
    // the same origin text. A port that is not the default stays, as the 8443 case below shows.
    const auto standard = SendDestination::make(*WebOrigin::parse("https://Computer.Example/"), true, 5);
    EXPECT_EQ(standard.origin, "https://computer.example");
    EXPECT_EQ(standard.v, 1);
    EXPECT_TRUE(standard.receivesFiles);
    EXPECT_EQ(standard.maxBytes, 5);
    EXPECT_EQ(SendDestination::make(*WebOrigin::parse("https://computer.example:8443"), false, 1).origin,
              "https://computer.example:8443");
    // 67108864 is 64 * 1024 * 1024 bytes.
    EXPECT_EQ(SendDestination::standardMaxBytes, 67108864);
}

TEST(SendDestination, HasAComputerOnlyForAnHttpsOrigin) {
    struct Case {
        std::string origin;
        bool hasComputer;
        std::string hostname;
    };
    // When the origin yields no computer, hostname() falls back to the whole origin text, so there
    // is still something to show. With a computer it gives the host alone, in lower case and
    // without the port.
    const std::vector<Case> cases = {
        {"https://Computer.Example:8443", true, "computer.example"},
        {"https://computer.example", true, "computer.example"},
        {"http://computer.example", false, "http://computer.example"},
        {"not an address", false, "not an address"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // Filling the fields directly skips make(), which takes a parsed origin. That is how text
        // such as "not an address" gets in here, as it could from a decoded record.
        const SendDestination destination{1, c.origin, true, 10};
        EXPECT_EQ(destination.computer().has_value(), c.hasComputer) << c.origin;
        EXPECT_EQ(destination.hostname(), c.hostname) << c.origin;
    }
    EXPECT_EQ(SendDestination({1, "https://computer.example:8443", true, 1}).computer()->port(), 8443);
}

TEST(SendDestination, EncodesExactBytesAndRefusesWrongShapes) {
    const auto destination = SendDestination::make(*WebOrigin::parse("https://computer.example"), true, 67108864);
    const std::string good = destination.encoded();
    // Keys stand in alphabetical order and without spaces. The same order comes out of the JSON
    // library, whose default objects are sorted by key.
    EXPECT_EQ(good, R"({"maxBytes":67108864,"origin":"https://computer.example","receivesFiles":true,"v":1})");
    EXPECT_EQ(SendDestination::decode(good), destination);
    // The version is the outbox store's to judge.
    EXPECT_EQ(SendDestination::decode(with(good, "v", 2))->v, 2);
    // Unknown keys are ignored, so a record with additional fields still decodes.
    EXPECT_TRUE(SendDestination::decode(with(good, "extra", "ignored")).has_value());

    // Types are matched strictly: 1 is not accepted for true, "1" is not accepted for 1, and 1.5
    // is refused rather than cut to a whole number.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"no v", without(good, "v")},
        {"no origin", without(good, "origin")},
        {"no receivesFiles", without(good, "receivesFiles")},
        {"no maxBytes", without(good, "maxBytes")},
        {"v as text", with(good, "v", "1")},
        {"receivesFiles as number", with(good, "receivesFiles", 1)},
        {"maxBytes fractional", with(good, "maxBytes", 1.5)},
        {"origin null", with(good, "origin", nullptr)},
        {"array", "[]"},
        {"not JSON", "{"},
    };
    for (const auto& [name, data] : refused) EXPECT_FALSE(SendDestination::decode(data).has_value()) << name;
}

TEST(SendDraft, MakesFreshLowerCaseHexOperationIDs) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string id = SendDraft::newOperationID();
        // MatchesRegex must match the whole text, so this also fixes the length at 32 digits.
        EXPECT_THAT(id, testing::MatchesRegex("[0-9a-f]{32}"));
        seen.insert(id);
    }
    // A set drops duplicates, so 50 entries after 50 calls means that no id came twice.
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_EQ(sampleDraft().id(), "0123456789abcdef0123456789abcdef");
}

TEST(SendDraft, EncodesExactSortedBytesAndRoundTrips) {
    // A time without a fraction is written as a plain integer, 1767225600 and not 1767225600.0.
    // The photo case below shows that a half second is kept as .5.
    EXPECT_EQ(sampleDraft().encoded(),
              R"({"destination":"https://computer.example","filename":"report.pdf","kind":"file",)"
              R"("operationID":"0123456789abcdef0123456789abcdef","savedAt":1767225600,)"
              R"("sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","sizeBytes":1234,"v":1})");
    EXPECT_THAT(sampleDraft(SendDraft::Kind::photo, Date{1767225600.5}).encoded(),
                testing::HasSubstr(R"("kind":"photo","operationID":"0123456789abcdef0123456789abcdef","savedAt":1767225600.5,)"));
    for (auto kind : {SendDraft::Kind::file, SendDraft::Kind::photo, SendDraft::Kind::text, SendDraft::Kind::link}) {
        // A time with six decimals must come back equal after the trip through text, because the
        // comparison covers savedAt too.
        const SendDraft draft = sampleDraft(kind, Date{1767225600.123456});
        EXPECT_EQ(SendDraft::decode(draft.encoded()), draft) << toText(kind);
    }
}

TEST(SendDraft, DecodeRefusesMissingKeysWrongTypesAndUnknownKinds) {
    const std::string good = sampleDraft().encoded();
    // All eight keys are required, and null counts as a refusal just as a missing key does. The
    // optional name in a received status is more lenient.
    for (const char* key : {"v", "operationID", "destination", "filename", "sizeBytes", "sha256", "kind", "savedAt"}) {
        EXPECT_FALSE(SendDraft::decode(without(good, key)).has_value()) << "without " << key;
        EXPECT_FALSE(SendDraft::decode(with(good, key, nullptr)).has_value()) << "null " << key;
    }
    // The kind is matched by exact text, so "File" fails although "file" is valid. A boolean
    // version is refused too, not read as 1.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"kind File", with(good, "kind", "File")},
        {"kind empty", with(good, "kind", "")},
        {"kind number", with(good, "kind", 1)},
        {"sizeBytes text", with(good, "sizeBytes", "1234")},
        {"sizeBytes fractional", with(good, "sizeBytes", 12.5)},
        {"savedAt text", with(good, "savedAt", "2026-01-01")},
        {"v true", with(good, "v", true)},
        {"operationID number", with(good, "operationID", 7)},
    };
    for (const auto& [name, data] : refused) EXPECT_FALSE(SendDraft::decode(data).has_value()) << name;
    // Decoding reports an unfamiliar version instead of refusing it. The outbox store skips such
    // drafts when it lists items.
    EXPECT_EQ(SendDraft::decode(with(good, "v", 3))->v, 3);
}

TEST(SendDraft, KindTravelsAsExactLowerCaseText) {
    EXPECT_EQ(toText(SendDraft::Kind::file), "file");
    EXPECT_EQ(toText(SendDraft::Kind::photo), "photo");
    EXPECT_EQ(toText(SendDraft::Kind::text), "text");
    EXPECT_EQ(toText(SendDraft::Kind::link), "link");
    EXPECT_EQ(sendDraftKindFromText("link"), SendDraft::Kind::link);
    // No trimming and no case folding takes place, so a stray space or capital makes the kind
    // unknown.
    for (const char* other : {"File", "", " file", "file ", "image"}) {
        EXPECT_FALSE(sendDraftKindFromText(other).has_value()) << other;
    }
}

TEST(SendStatus, WritesEveryCaseAsExactBytesAndReadsItBack) {
    // A status is an object with the case name as its key, and a payload sits under "_0". Failures
    // nest the same way: refused("bad") inside failed becomes failed, "_0", refused, "_0", "bad".
    // A received name that is absent leaves its key out instead of writing null, while an empty
    // text is still written.
    const std::vector<std::pair<SendStatus, std::string>> cases = {
        {SendStatus::saved(), R"({"saved":{}})"},
        {SendStatus::importing(), R"({"importing":{}})"},
        {SendStatus::received({"t1", "Holiday"}), R"({"received":{"_0":{"id":"t1","name":"Holiday"}}})"},
        {SendStatus::received({"", std::nullopt}), R"({"received":{"_0":{"id":""}}})"},
        {SendStatus::failed(SendFailure::unreachable()), R"({"failed":{"_0":{"unreachable":{}}}})"},
        {SendStatus::failed(SendFailure::busy()), R"({"failed":{"_0":{"busy":{}}}})"},
        {SendStatus::failed(SendFailure::signedOut()), R"({"failed":{"_0":{"signedOut":{}}}})"},
        {SendStatus::failed(SendFailure::unsupported()), R"({"failed":{"_0":{"unsupported":{}}}})"},
        {SendStatus::failed(SendFailure::otherComputer()), R"({"failed":{"_0":{"otherComputer":{}}}})"},
        {SendStatus::failed(SendFailure::damaged()), R"({"failed":{"_0":{"damaged":{}}}})"},
        {SendStatus::failed(SendFailure::refused("Too big \"now\"")),
         R"({"failed":{"_0":{"refused":{"_0":"Too big \"now\""}}}})"},
        {SendStatus::failed(SendFailure::notImported("bad")), R"({"failed":{"_0":{"notImported":{"_0":"bad"}}}})"},
        {SendStatus::failed(SendFailure::alreadyThere("")), R"({"failed":{"_0":{"alreadyThere":{"_0":""}}}})"},
        {SendStatus::failed(SendFailure::unconfirmed()), R"({"failed":{"_0":{"unconfirmed":{}}}})"},
    };
    for (const auto& [status, bytes] : cases) {
        EXPECT_EQ(status.encoded(), bytes);
        EXPECT_EQ(SendStatus::decode(bytes), status) << bytes;
    }
}

TEST(SendStatus, DecodeRefusesAnythingButOneCaseWithAnObject) {
    // The three errors mark different stages. Text that is not JSON is malformed, a known case
    // without its required field is missingKey, and a value of the wrong type is wrongType. Naming
    // no known case, or two at once, also counts as wrongType, which is why an empty object gives
    // that and not missingKey.
    const std::vector<std::pair<std::string, JsonReadFailure>> refused = {
        {R"({"saved":{},"importing":{}})", JsonReadFailure::wrongType},
        {R"({"unknown":{}})", JsonReadFailure::wrongType},
        {R"({})", JsonReadFailure::wrongType},
        {R"({"saved":true})", JsonReadFailure::wrongType},
        {R"({"failed":"busy"})", JsonReadFailure::wrongType},
        {R"({"received":{}})", JsonReadFailure::missingKey},
        {R"({"received":{"_0":{"name":"x"}}})", JsonReadFailure::missingKey},
        {R"({"received":{"_0":{"id":"x","name":3}}})", JsonReadFailure::wrongType},
        {R"({"failed":{}})", JsonReadFailure::missingKey},
        {R"({"failed":{"_0":{"gone":{}}}})", JsonReadFailure::wrongType},
        {R"({"failed":{"_0":{"busy":{},"damaged":{}}}})", JsonReadFailure::wrongType},
        {R"({"failed":{"_0":{"refused":{}}}})", JsonReadFailure::missingKey},
        {R"({"failed":{"_0":{"refused":{"_0":5}}}})", JsonReadFailure::wrongType},
        {R"({"failed":{"_0":{"busy":[]}}})", JsonReadFailure::wrongType},
        {R"(["saved"])", JsonReadFailure::wrongType},
        {R"("saved")", JsonReadFailure::wrongType},
        {R"({"saved":{})", JsonReadFailure::malformed},
    };
    for (const auto& [data, failure] : refused) {
        const auto decoded = SendStatus::decode(data);
        // This has to stop the test, because error() may only be read when there is no value.
        ASSERT_FALSE(decoded.has_value()) << data;
        EXPECT_EQ(decoded.error(), failure) << data;
    }
    // A key that names no case is ignored beside the one that does.
    EXPECT_EQ(SendStatus::decode(R"({"saved":{},"note":1})"), SendStatus::saved());
    // A case without a payload ignores what its object holds, so the inner "_0" does no harm. The
    // extra "_1" beside the failure is skipped as well.
    EXPECT_EQ(SendStatus::decode(R"({"failed":{"_0":{"busy":{"_0":"x"}},"_1":2}})"),
              SendStatus::failed(SendFailure::busy()));
    // A name that is null or missing reads as absent.
    EXPECT_EQ(SendStatus::decode(R"({"received":{"_0":{"id":"x","name":null}}})"),
              SendStatus::received({"x", std::nullopt}));
}

TEST(SendStatus, ComparesCaseAndPayload) {
    EXPECT_NE(SendStatus::failed(SendFailure::refused("a")), SendStatus::failed(SendFailure::refused("b")));
    // The same text under two different failure cases must not compare equal, so the case counts
    // as well as the message.
    EXPECT_NE(SendStatus::failed(SendFailure::refused("a")), SendStatus::failed(SendFailure::notImported("a")));
    EXPECT_NE(SendStatus::received({"x", "A"}), SendStatus::received({"x", "B"}));
    EXPECT_NE(SendStatus::received({"x", "A"}), SendStatus::received({"x", std::nullopt}));
    EXPECT_EQ(SendStatus::received({"x", "A"}), SendStatus::received({"x", "A"}));
    EXPECT_NE(SendStatus::saved(), SendStatus::importing());
}

TEST(SendItem, WaitsToSendOnlyWhenNotDoneAndNotFailedForGood) {
    // Four states wait to be sent: saved, importing, unreachable and busy. The other failures stay
    // put until something else changes them, and a received item is done.
    const std::vector<std::pair<SendStatus, bool>> cases = {
        {SendStatus::saved(), true},
        {SendStatus::importing(), true},
        {SendStatus::failed(SendFailure::unreachable()), true},
        {SendStatus::failed(SendFailure::busy()), true},
        {SendStatus::received({"t", std::nullopt}), false},
        {SendStatus::failed(SendFailure::signedOut()), false},
        {SendStatus::failed(SendFailure::unsupported()), false},
        {SendStatus::failed(SendFailure::otherComputer()), false},
        {SendStatus::failed(SendFailure::damaged()), false},
        {SendStatus::failed(SendFailure::refused("r")), false},
        {SendStatus::failed(SendFailure::notImported("n")), false},
        {SendStatus::failed(SendFailure::alreadyThere("a")), false},
        {SendStatus::failed(SendFailure::unconfirmed()), false},
    };
    for (const auto& [status, waiting] : cases) {
        const SendItem item{sampleDraft(), status};
        EXPECT_EQ(item.isWaitingToSend(), waiting) << status.encoded();
        EXPECT_EQ(item.isReceived(), status.kind() == SendStatus::Case::received) << status.encoded();
        // failure() gives null for a status that is not a failure, so only the failed rows are
        // compared. For those, the failure's own answer about retrying must match the item's, or a
        // caller asking one of them would act against the other.
        if (const SendFailure* failure = status.failure()) {
            EXPECT_EQ(failure->retriesUnasked(), waiting) << status.encoded();
        }
    }
    EXPECT_EQ((SendItem{sampleDraft(), SendStatus::saved()}).id(), "0123456789abcdef0123456789abcdef");
}
