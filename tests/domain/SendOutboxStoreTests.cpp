/*
 * Exercises the outbox as it lies on disk: one destination record beside an items folder, with a
 * subfolder for each operation id holding the draft, the payload and, when set, a status and a
 * sender. The usual path is to ask for a scratch file, fill it, save it under a draft and then
 * record statuses until the item is received. Tests also write, damage or link files behind the
 * store's back, to show what reading refuses or skips. File modes and leftover names are checked
 * too, because a finished write should leave private files and no temporary ones.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "SendTestFolder.h"
#include "VelmoraDomain/send/SendOutboxStore.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnvironment {
public:
    // The old value is copied before anything is set, because the text returned by getenv may
    // change once the variable does. No value means that the variable is removed for the scope,
    // which differs from setting it to an empty text.
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Guards for the same variable can be nested: they are destroyed in reverse order, so each
    // puts back what the one outside it had set.
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the guard. The callers here pass
    // literals.
    const char* name_;
    // Empty when the variable did not exist before, so the destructor removes it instead of
    // leaving an empty value behind.
    std::optional<std::string> old_;
};

// Changes only the version, so a draft refused because of it has nothing else wrong.
std::string with(const SendDraft& draft, int version) {
    auto object = draft.toJSON();
    object["v"] = version;
    return object.dump();
}

// The size of 3 and the made-up hash are not adjusted to the payload. One test saves the five
// bytes "hello" under such a draft and succeeds, so save() does not compare the file with what the
// draft claims.
SendDraft draftFor(std::string id, Date savedAt = Date{1767225600}) {
    return SendDraft::make(std::move(id), "https://computer.example", "a.txt", 3, std::string(64, 'b'),
                           SendDraft::Kind::text, savedAt);
}

class SendOutboxStoreTest : public testing::Test {
protected:
    // Must stay above the store, whose path is built from it. Members are also destroyed in
    // reverse order, so the folder outlives the store.
    SendTestFolder folder;
    SendOutboxStore store{folder / "SendOutbox"};

    // A scratch file with some bytes, as staging leaves it.
    fs::path payload(const std::string& bytes = "abc") {
        auto scratch = store.scratchFile();
        EXPECT_TRUE(scratch.has_value());
        writeFile(*scratch, bytes);
        return *scratch;
    }
    // Saves first and sets the status afterwards, since a status is written only for an item that
    // exists. For the saved status nothing is written, so those items have no status file.
    SendDraft saved(Date savedAt = Date{1767225600}, const SendStatus& status = SendStatus::saved()) {
        const SendDraft draft = draftFor(SendDraft::newOperationID(), savedAt);
        EXPECT_TRUE(store.save(draft, payload()).has_value());
        if (status != SendStatus::saved()) store.setStatus(status, draft.operationID);
        return draft;
    }
    // Builds the path by hand rather than asking the store, so that tests can inspect or damage
    // the files on their own.
    fs::path item(const std::string& id) const { return store.directory() / "items" / id; }
};

}  // namespace

TEST(SendOutboxStore, FindsItsFolderInTheSharedContainer) {
    SendTestFolder folder;
    {
        ScopedEnvironment dataHome("XDG_DATA_HOME", (folder / "data").string());
        auto store = SendOutboxStore::forAppGroup("velmora-group");
        ASSERT_TRUE(store.has_value());
        EXPECT_EQ(store->directory(), folder / "data" / "velmora-group" / "SendOutbox");
        EXPECT_EQ(modeOf(folder / "data" / "velmora-group"), 0700u);
        EXPECT_EQ(modeOf(store->directory()), 0700u);
        // A loosened folder is repaired on the next opening.
        ::chmod(store->directory().c_str(), 0755);
        ASSERT_TRUE(SendOutboxStore::forAppGroup("velmora-group").has_value());
        EXPECT_EQ(modeOf(store->directory()), 0700u);
    }
    // Without XDG_DATA_HOME, or with a relative path in it, the store falls back to .local/share
    // under HOME. HOME points into the test folder so that the real home directory is not touched.
    for (const std::optional<std::string>& dataHome : {std::optional<std::string>{}, std::optional<std::string>{"relative/data"}}) {
        ScopedEnvironment unset("XDG_DATA_HOME", dataHome);
        ScopedEnvironment home("HOME", folder.path().string());
        auto store = SendOutboxStore::forAppGroup("velmora-group");
        ASSERT_TRUE(store.has_value());
        EXPECT_EQ(store->directory(), folder / ".local" / "share" / "velmora-group" / "SendOutbox");
    }
}

TEST(SendOutboxStore, GivesNoStoreWithoutAUsableGroupOrFolder) {
    SendTestFolder folder;
    ScopedEnvironment dataHome("XDG_DATA_HOME", (folder / "data").string());
    // The last name needs its explicit length of 3, because a plain literal would end at the zero
    // byte and become "a", which is a usable name.
    const std::vector<std::optional<std::string>> groups = {
        std::nullopt, "", ".", "..", "a/b", "/abs", std::string("a\0b", 3),
    };
    for (const auto& group : groups) {
        EXPECT_FALSE(SendOutboxStore::forAppGroup(group).has_value()) << group.value_or("<none>");
    }
    // Refused groups must not leave a folder behind, so even the data folder has not been created
    // by now.
    EXPECT_FALSE(fs::exists(folder / "data"));

    // The outbox folder may not be a link to somewhere else.
    fs::create_directories(folder / "data" / "linked");
    fs::create_directories(folder / "elsewhere");
    fs::create_directory_symlink(folder / "elsewhere", folder / "data" / "linked" / "SendOutbox");
    EXPECT_FALSE(SendOutboxStore::forAppGroup("linked").has_value());
    // Nor can it live under a file.
    writeFile(folder / "data" / "blocked", "x");
    // Stays in force for the rest of the test and hides the earlier setting. The store would need
    // a folder below "blocked", which is a regular file.
    ScopedEnvironment blocked("XDG_DATA_HOME", (folder / "data" / "blocked").string());
    EXPECT_FALSE(SendOutboxStore::forAppGroup("velmora-group").has_value());
    {
        // With neither variable set there is no base folder to build on, so no store is given.
        ScopedEnvironment noData("XDG_DATA_HOME", std::nullopt);
        ScopedEnvironment noHome("HOME", std::nullopt);
        EXPECT_FALSE(SendOutboxStore::forAppGroup("velmora-group").has_value());
    }
}

TEST_F(SendOutboxStoreTest, KeepsTheDestinationAsAProtectedRecord) {
    EXPECT_FALSE(store.destination().has_value());
    const auto destination = SendDestination::make(*WebOrigin::parse("https://computer.example:8443"), true, 99);
    store.setDestination(destination);
    EXPECT_EQ(store.destination(), destination);
    const fs::path file = store.directory() / "destination.json";
    EXPECT_EQ(readFile(file), R"({"maxBytes":99,"origin":"https://computer.example:8443","receivesFiles":true,"v":1})");
    EXPECT_EQ(modeOf(file), 0600u);
    // The record is alone in the folder, so writing it left no temporary file behind.
    EXPECT_EQ(entryNames(store.directory()), (std::set<std::string>{"destination.json"}));

    store.setDestination(std::nullopt);
    EXPECT_FALSE(fs::exists(file));
    store.setDestination(std::nullopt);  // nothing to remove: no complaint
}

TEST_F(SendOutboxStoreTest, ReadsOnlyAVersionOneHttpsDestination) {
    const fs::path file = store.directory() / "destination.json";
    // The first row is the valid pattern, and each later row breaks one thing in it: the version,
    // the scheme, the address, the type of maxBytes or the end of the text.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"maxBytes":5,"origin":"https://computer.example","receivesFiles":false,"v":1})", true},
        {R"({"maxBytes":5,"origin":"https://computer.example","receivesFiles":false,"v":2})", false},
        {R"({"maxBytes":5,"origin":"http://computer.example","receivesFiles":false,"v":1})", false},
        {R"({"maxBytes":5,"origin":"computer","receivesFiles":false,"v":1})", false},
        {R"({"maxBytes":"5","origin":"https://computer.example","receivesFiles":false,"v":1})", false},
        {R"({"maxBytes":5,"origin":"https://comp)", false},
    };
    for (const auto& [bytes, readable] : cases) {
        writeFile(file, bytes);
        EXPECT_EQ(store.destination().has_value(), readable) << bytes;
    }
    // A destination written for an http computer reads back as none.
    store.setDestination(SendDestination::make(*WebOrigin::parse("http://computer.example"), true, 5));
    EXPECT_FALSE(store.destination().has_value());
    // Something that is not a regular file is never waited on.
    fs::remove(file);
    // Opening a pipe to read normally waits for a writer, and none ever comes here. A store that
    // opened it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(store.destination().has_value());
    fs::remove(file);
    fs::create_symlink(folder / "elsewhere.json", file);
    // The link leads to a record that would be accepted in place, so the refusal can only be due
    // to the link itself.
    writeFile(folder / "elsewhere.json", cases[0].first);
    EXPECT_FALSE(store.destination().has_value());
}

TEST_F(SendOutboxStoreTest, SavesACompleteProtectedItemThatReadsAsSaved) {
    const fs::path scratch = payload("hello");
    const SendDraft draft = draftFor(SendDraft::newOperationID());
    ASSERT_TRUE(store.save(draft, scratch).has_value());

    // Saving takes over the scratch file. The caller has nothing left to delete after a success.
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_EQ(entryNames(store.directory()), (std::set<std::string>{"items"}));
    // There is no status file yet. The item below is still listed as saved, because that is what a
    // missing status means.
    EXPECT_EQ(entryNames(item(draft.operationID)), (std::set<std::string>{"draft.json", "payload"}));
    EXPECT_EQ(readFile(item(draft.operationID) / "payload"), "hello");
    EXPECT_EQ(readFile(item(draft.operationID) / "draft.json"), draft.encoded());
    EXPECT_EQ(modeOf(item(draft.operationID) / "payload"), 0600u);
    EXPECT_EQ(modeOf(item(draft.operationID) / "draft.json"), 0600u);
    EXPECT_EQ(modeOf(item(draft.operationID)), 0700u);
    EXPECT_EQ(modeOf(store.directory() / "items"), 0700u);
    EXPECT_EQ(store.items(), (std::vector<SendItem>{{draft, SendStatus::saved()}}));
    EXPECT_EQ(store.payloadURL(draft), item(draft.operationID) / "payload");
}

TEST_F(SendOutboxStoreTest, NeverReplacesAnExistingItem) {
    const SendDraft first = saved();
    // Same id again: refused, the first stays, the second payload goes with the staging folder.
    const fs::path second = payload("other");
    // On this failure the second payload is used up, unlike when the outbox is full, where the
    // caller's file stays.
    EXPECT_EQ(store.save(first, second), std::unexpected(SendOutboxFailure::unwritable));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(readFile(item(first.operationID) / "payload"), "abc");
    EXPECT_EQ(entryNames(store.directory()), (std::set<std::string>{"items"}));
    // Even an empty folder of that name is never silently replaced.
    const SendDraft draft = draftFor(SendDraft::newOperationID());
    // A POSIX rename replaces an empty folder without an error, so a plain rename into place would
    // pass the check above and still fail this one.
    fs::create_directory(item(draft.operationID));
    EXPECT_EQ(store.save(draft, payload()), std::unexpected(SendOutboxFailure::unwritable));
    EXPECT_TRUE(entryNames(item(draft.operationID)).empty());
}

TEST_F(SendOutboxStoreTest, ListsItemsBySaveTimeThenIDAndSkipsDamagedOnes) {
    // Saved in reverse on purpose: times 300 and 100, then b before a at the same time 200. The
    // expected list is 100, a, b, 300, which neither the order of creation nor time alone would
    // give.
    const SendDraft late = saved(Date{300});
    const SendDraft early = saved(Date{100});
    const SendDraft b = draftFor("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", Date{200});
    const SendDraft a = draftFor("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", Date{200});
    ASSERT_TRUE(store.save(b, payload()).has_value());
    ASSERT_TRUE(store.save(a, payload()).has_value());

    const fs::path items = store.directory() / "items";
    fs::create_directory(items / "nodraft");
    writeFile(items / "garbled" / "draft.json", "{not json");
    writeFile(items / "version2" / "draft.json", with(draftFor("version2"), 2));
    // The folder name and the id inside the draft must agree. Otherwise a status or removal
    // addressed by the listed id would go to a different folder.
    writeFile(items / "renamed" / "draft.json", draftFor("someotherid").encoded());
    writeFile(items / "stray-file", "x");
    // Records are never read through a link.
    const std::string linkedID = "cccccccccccccccccccccccccccccccc";
    // The draft behind the link carries the same id as its folder, so it would be listed if links
    // were followed.
    writeFile(folder / "outside.json", draftFor(linkedID).encoded());
    fs::create_directory(items / linkedID);
    fs::create_symlink(folder / "outside.json", items / linkedID / "draft.json");

    std::vector<std::string> ids;
    for (const SendItem& listed : store.items()) ids.push_back(listed.id());
    EXPECT_EQ(ids, (std::vector<std::string>{early.operationID, a.operationID, b.operationID, late.operationID}));
}

TEST_F(SendOutboxStoreTest, ReadsAMissingOrDamagedStatusAsSaved) {
    const SendDraft draft = saved();
    const fs::path status = item(draft.operationID) / "status.json";
    store.setStatus(SendStatus::failed(SendFailure::refused("no")), draft.operationID);
    EXPECT_EQ(readFile(status), R"({"failed":{"_0":{"refused":{"_0":"no"}}}})");
    EXPECT_EQ(modeOf(status), 0600u);
    EXPECT_EQ(store.items().at(0).status, SendStatus::failed(SendFailure::refused("no")));
    // Covers an empty file, cut-off text, an unknown case and two cases at once. Each falls back
    // to saved, so the item stays listed and still counts as waiting to be sent.
    for (const char* damaged : {"", "{", R"({"gone":{}})", R"({"saved":{},"failed":{}})"}) {
        writeFile(status, damaged);
        EXPECT_EQ(store.items().at(0).status, SendStatus::saved()) << damaged;
    }
    fs::remove(status);
    EXPECT_EQ(store.items().at(0).status, SendStatus::saved());
}

TEST_F(SendOutboxStoreTest, RefusesANewItemWhileTwentyAreNotReceived) {
    // Any mix of statuses that are not received counts; damaged folders do not.
    for (int i = 0; i < 19; ++i) {
        const SendStatus status = i % 3 == 0   ? SendStatus::saved()
                                  : i % 3 == 1 ? SendStatus::importing()
                                               : SendStatus::failed(SendFailure::busy());
        saved(Date{static_cast<double>(i)}, status);
    }
    for (int i = 0; i < 3; ++i) saved(Date{50}, SendStatus::received({"t", std::nullopt}));
    fs::create_directories(store.directory() / "items" / "damaged");
    // A failure that is not retried still takes up a place. The list now holds 19 + 3 + 1 = 23
    // items, of which 20 are not received.
    const SendDraft twentieth = saved(Date{60}, SendStatus::failed(SendFailure::damaged()));
    EXPECT_EQ(store.items().size(), 23u);

    const fs::path extra = payload("extra");
    EXPECT_EQ(store.save(draftFor(SendDraft::newOperationID()), extra), std::unexpected(SendOutboxFailure::full));
    // A full outbox leaves the scratch file untouched, so the caller can try again with the same
    // one. The last line of this test does exactly that.
    EXPECT_EQ(readFile(extra), "extra");
    EXPECT_EQ(store.items().size(), 23u);

    // Once one is received there is room again.
    store.setStatus(SendStatus::received({"t", "x"}), twentieth.operationID);
    EXPECT_TRUE(store.save(draftFor(SendDraft::newOperationID()), extra).has_value());
}

TEST_F(SendOutboxStoreTest, WritesStatusOnlyForAnItemAndDropsAReceivedPayload) {
    const SendDraft draft = saved();
    // An unknown id is ignored without an error, and no folder is created for it. Otherwise a late
    // status could bring back part of a removed item.
    store.setStatus(SendStatus::importing(), "0123456789abcdef0123456789abcdef");
    EXPECT_FALSE(fs::exists(item("0123456789abcdef0123456789abcdef")));

    store.setStatus(SendStatus::received({"thing-1", std::nullopt}), draft.operationID);
    // Only the bytes go. The draft and status remain, so the item is still listed as received.
    EXPECT_FALSE(fs::exists(item(draft.operationID) / "payload"));
    EXPECT_EQ(store.items().at(0).status, SendStatus::received({"thing-1", std::nullopt}));
    // The path is worked out from the id alone, so getting one does not mean that the file still
    // exists.
    EXPECT_EQ(store.payloadURL(draft), item(draft.operationID) / "payload");
}

TEST_F(SendOutboxStoreTest, KeepsTheSenderRecord) {
    const SendDraft draft = saved();
    // Clearing a sender that was never set counts as success, because the wanted state already
    // holds.
    EXPECT_TRUE(store.setSender(std::nullopt, draft.operationID));
    EXPECT_FALSE(store.sender(draft.operationID).has_value());
    EXPECT_TRUE(store.setSender("phone-7", draft.operationID));
    EXPECT_EQ(store.sender(draft.operationID), "phone-7");
    EXPECT_EQ(readFile(item(draft.operationID) / "sender"), "phone-7");
    EXPECT_EQ(modeOf(item(draft.operationID) / "sender"), 0600u);
    // These two bytes are not valid UTF-8, and such a record reads as no sender at all.
    writeFile(item(draft.operationID) / "sender", "\xff\xfe");
    EXPECT_FALSE(store.sender(draft.operationID).has_value());
    EXPECT_TRUE(store.setSender(std::nullopt, draft.operationID));
    EXPECT_FALSE(fs::exists(item(draft.operationID) / "sender"));

    // Setting a sender needs an existing item, so this fails. Clearing one for the same missing
    // item succeeds, since there is nothing left to clear.
    EXPECT_FALSE(store.setSender("phone-7", "ffffffffffffffffffffffffffffffff"));
    EXPECT_TRUE(store.setSender(std::nullopt, "ffffffffffffffffffffffffffffffff"));
}

TEST_F(SendOutboxStoreTest, RefusesOperationIDsThatAreNotOnePlainName) {
    const SendDraft kept = saved();
    store.setDestination(SendDestination::make(*WebOrigin::parse("https://computer.example"), true, 5));
    // With the id "..", the path items/../sender would lead to this file. It must be neither read,
    // replaced nor removed by the calls below.
    writeFile(store.directory() / "sender", "outside");
    const auto before = entryNames(store.directory());
    for (const std::string& id : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                 std::string("../items"), std::string("x\0y", 3)}) {
        store.setStatus(SendStatus::received({"t", std::nullopt}), id);
        EXPECT_FALSE(store.setSender("phone", id)) << id;
        // A malformed id is refused even for clearing, whereas a well-formed id without an item
        // gives true.
        EXPECT_FALSE(store.setSender(std::nullopt, id)) << id;
        EXPECT_FALSE(store.sender(id).has_value()) << id;
        // Joined to the items folder without a check, an empty id would name that folder itself
        // and ".." the whole outbox. The checks after the loop would notice either loss.
        store.remove(id);
        SendDraft draft = draftFor(id);
        EXPECT_FALSE(store.payloadURL(draft).has_value()) << id;
        const fs::path scratch = payload();
        EXPECT_EQ(store.save(draft, scratch), std::unexpected(SendOutboxFailure::unwritable)) << id;
        // Deleted by hand so that a scratch file left over from the refused save does not upset
        // the comparison with the earlier listing.
        fs::remove(scratch);
    }
    EXPECT_EQ(entryNames(store.directory()), before);
    EXPECT_EQ(readFile(store.directory() / "sender"), "outside");
    EXPECT_EQ(store.items().size(), 1u);
    EXPECT_TRUE(fs::exists(item(kept.operationID) / "payload"));
    EXPECT_TRUE(store.destination().has_value());
}

TEST_F(SendOutboxStoreTest, RemovesItemsAndLeftoversButNotTheDestination) {
    const SendDraft first = saved();
    const SendDraft second = saved();
    // Removing an id that has no item does nothing, so the two saved items are both still there
    // for the next call.
    store.remove("ffffffffffffffffffffffffffffffff");
    store.remove(first.operationID);
    EXPECT_EQ(store.items().size(), 1u);
    EXPECT_EQ(store.items().at(0).draft, second);

    store.setDestination(SendDestination::make(*WebOrigin::parse("https://computer.example"), true, 5));
    // These names follow the pattern of unfinished work. Unlike clearing by age, removeAll() takes
    // them however new they are.
    writeFile(store.directory() / "incoming-new", "x");
    writeFile(store.directory() / "staging-new" / "payload", "x");
    store.removeAll();
    EXPECT_EQ(entryNames(store.directory()), (std::set<std::string>{"destination.json"}));
}

TEST_F(SendOutboxStoreTest, ClearsStagingLeftoversByAge) {
    const double now = 1767225600;
    const fs::path dir = store.directory();
    const SendDraft kept = saved();
    struct Entry {
        std::string name;
        double age;
        bool folder;
        bool removed;
    };
    // The limit is inclusive: at 3600 seconds an entry goes, at 3599 it stays. A name must start
    // with "incoming-", "staging-" or ".tmp-", hyphen included, so "staging" and "incomingfile"
    // remain at any age. A negative age means a time after now.
    const std::vector<Entry> entries = {
        {"incoming-young", 3599, false, false},
        {"incoming-old", 3600, false, true},
        {"staging-old", 7200, true, true},
        {"staging-young", 10, true, false},
        {"staging", 99999, true, false},
        {"incomingfile", 99999, false, false},
        {"incoming-future", -50, false, false},
        {".tmp-old", 3600, false, true},
        {".tmp-young", 1, false, false},
        {"notes.json", 99999, false, false},
    };
    for (const auto& entry : entries) {
        if (entry.folder) {
            writeFile(dir / entry.name / "payload", "x");
        } else {
            writeFile(dir / entry.name, "x");
        }
        // Set after the contents are written, because creating a file inside a folder renews the
        // folder's own modification time.
        setModificationTime(dir / entry.name, now - entry.age);
    }
    // Temporary files are cleared inside an item's folder too, without harming the item.
    writeFile(item(kept.operationID) / ".tmp-old", "");
    setModificationTime(item(kept.operationID) / ".tmp-old", now - 4000);
    // The items folder and the destination are made far older than the limit, to show that their
    // names protect them and not their age.
    setModificationTime(dir / "items", now - 99999);
    store.setDestination(SendDestination::make(*WebOrigin::parse("https://computer.example"), true, 5));
    setModificationTime(dir / "destination.json", now - 99999);

    store.clearStaging(3600, Date{now});
    for (const auto& entry : entries) EXPECT_EQ(fs::exists(dir / entry.name), !entry.removed) << entry.name;
    EXPECT_FALSE(fs::exists(item(kept.operationID) / ".tmp-old"));
    EXPECT_TRUE(store.destination().has_value());
    EXPECT_EQ(store.items().size(), 1u);

    // Age 0 takes everything up to now, but not what lies in the future.
    store.clearStaging(0, Date{now});
    EXPECT_TRUE(fs::exists(dir / "incoming-future"));
    EXPECT_FALSE(fs::exists(dir / "incoming-young"));
    EXPECT_FALSE(fs::exists(dir / "staging-young"));
}

TEST_F(SendOutboxStoreTest, HandsOutFreshScratchPathsWithoutCreatingThem) {
    const auto first = store.scratchFile();
    const auto second = store.scratchFile();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // The name ends in an upper-case UUID of version 4: the third group starts with 4 and the
    // fourth with 8, 9, A or B.
    EXPECT_THAT(first->filename().string(),
                testing::MatchesRegex("incoming-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
    EXPECT_EQ(first->parent_path(), store.directory());
    // Asking for a path prepares the outbox folder but not the file. The caller creates it by
    // writing, and until then there is nothing to clean up.
    EXPECT_FALSE(fs::exists(*first));
    EXPECT_FALSE(fs::exists(*second));
    EXPECT_EQ(modeOf(store.directory()), 0700u);

    // A folder that cannot be made gives no scratch file.
    writeFile(folder / "file", "x");
    // Constructing a store on an impossible path reports nothing. The failure shows only when a
    // call needs the folder.
    EXPECT_EQ(SendOutboxStore(folder / "file" / "SendOutbox").scratchFile(),
              std::unexpected(SendOutboxFailure::unwritable));
}
