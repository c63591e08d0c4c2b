/*
 * Loads the built menu extension as a shared library and calls it through the Nautilus provider
 * interface, with small GObject types playing the file items and the type module. The suite setup
 * installs the library and shell scripts in a folder of its own and leaves the provider type and
 * paths in static fields. A test then fills the selection, and activate asks for the menu item,
 * runs it and reads back the arguments recorded by the script it started. The setup also changes
 * PATH and the current folder for the whole process.
 */
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmodule.h>
#include <gtest/gtest.h>
#include <nautilus-extension.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/domain/SendTestFolder.h"

namespace velmora {
namespace {

// A file item as GNOME Files hands it to extensions: its type and location.
struct StandInFile {
    // Must stay the first member: the casts between this struct, GObject and NautilusFileInfo rely
    // on them sharing one address.
    GObject parent;
    GFileType type;
    // The item owns one reference, released in standInFinalize.
    GFile* location;
};
struct StandInFileClass {
    GObjectClass parent;
};

GFileType standInType(NautilusFileInfo* file) { return reinterpret_cast<StandInFile*>(file)->type; }
GFile* standInLocation(NautilusFileInfo* file) {
    // get_location hands its caller a reference to keep, so one is added here; otherwise the
    // caller's unref would use up the item's own.
    return G_FILE(g_object_ref(reinterpret_cast<StandInFile*>(file)->location));
}
gboolean standInIsDirectory(NautilusFileInfo* file) { return standInType(file) == G_FILE_TYPE_DIRECTORY; }

void standInFinalize(GObject* object) {
    g_object_unref(reinterpret_cast<StandInFile*>(object)->location);
    // Chaining up comes last because it lets GObject tear down the instance itself. The parent is
    // looked up from the object's own class, which holds as long as no type derives from this one.
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

GType standInFileType() {
    static GType type = 0;
    // GObject type names are unique in a process, so registration happens on the first call and
    // later calls return the stored type.
    if (type == 0) {
        type = g_type_register_static_simple(
            G_TYPE_OBJECT, "VelmoraTestStandInFile", sizeof(StandInFileClass),
            [](gpointer klass, gpointer) { G_OBJECT_CLASS(klass)->finalize = standInFinalize; },
            sizeof(StandInFile), nullptr, static_cast<GTypeFlags>(0));
        const GInterfaceInfo fileInfo = {
            [](gpointer iface, gpointer) {
                // Only these three operations are filled in; a provider that starts to call
                // another one needs it added here.
                auto* file = static_cast<NautilusFileInfoInterface*>(iface);
                file->get_file_type = standInType;
                file->get_location = standInLocation;
                file->is_directory = standInIsDirectory;
            },
            nullptr, nullptr};
        g_type_add_interface_static(type, NAUTILUS_TYPE_FILE_INFO, &fileInfo);
    }
    return type;
}

// Takes over the caller's reference to `location` and returns an item the caller owns. The
// location is set after construction, so it must not be null by the time the item is finalized.
GObject* standInFile(GFileType type, GFile* location) {
    auto* file = reinterpret_cast<StandInFile*>(g_object_new(standInFileType(), nullptr));
    file->type = type;
    file->location = location;
    return G_OBJECT(file);
}

// The module's types live as long as the test process.
struct TestTypeModule {
    GTypeModule parent;
};
struct TestTypeModuleClass {
    GTypeModuleClass parent;
};

GTypeModule* typeModule() {
    static GType type = g_type_register_static_simple(
        G_TYPE_TYPE_MODULE, "VelmoraTestTypeModule", sizeof(TestTypeModuleClass),
        [](gpointer klass, gpointer) {
            // GTypeModule is abstract and leaves load and unload to its subclass. TRUE reports
            // success; with FALSE, using the module would fail. The library is already opened by
            // the suite setup, so neither has work to do.
            G_TYPE_MODULE_CLASS(klass)->load = [](GTypeModule*) -> gboolean { return TRUE; };
            G_TYPE_MODULE_CLASS(klass)->unload = [](GTypeModule*) {};
        },
        sizeof(TestTypeModule), nullptr, static_cast<GTypeFlags>(0));
    static auto* module = G_TYPE_MODULE(g_object_new(type, nullptr));
    return module;
}

void makeProgram(const std::filesystem::path& file, const std::string& text) {
    writeFile(file, text);
    ASSERT_EQ(::chmod(file.c_str(), 0700), 0);
}

// Each part ends at a NUL, so "a\0\0b\0" gives "a", "" and "b": empty arguments are kept. Bytes
// after the last NUL are dropped, and empty input gives no parts.
std::vector<std::string> nulSeparated(const std::string& bytes) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
        parts.push_back(bytes.substr(start, end - start));
    }
    return parts;
}

// The built module installed into a prefix of the test's own, as GNOME
// Files loads it, with a stand-in share tool where the installed one would
// be and decoys in PATH and the current folder.
class ShareMenuProviderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, so the folder outlasts this function and the tests can go on using the paths
        // below it.
        static SendTestFolder prefix;
        installed = prefix.path();
        const auto moduleFile = installed / VELMORA_NAUTILUS_EXTENSION_SUBDIR / "libvelmora-share-nautilus.so";
        std::filesystem::create_directories(moduleFile.parent_path());
        std::filesystem::copy_file(VELMORA_NAUTILUS_MODULE, moduleFile);
        program = installed / VELMORA_INSTALL_BINDIR / "velmora-share";
        // Writes the script's own path and then its arguments, each ended by a NUL because a name
        // may contain a newline. The rename at the end makes the record appear complete, so
        // activate, which waits for the file to exist, can't read half of it.
        const std::string record = "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" >\"$VELMORA_TEST_ARGV.part\" && "
                                   "mv \"$VELMORA_TEST_ARGV.part\" \"$VELMORA_TEST_ARGV\"\n";
        makeProgram(program, record);
        // A decoy leaves the single part "decoy", which can't equal the expected path and
        // argument, so a lookup by bare name shows up as a mismatch.
        const std::string decoy = "#!/bin/sh\nprintf 'decoy\\0' >\"$VELMORA_TEST_ARGV\"\n";
        makeProgram(installed / "path/velmora-share", decoy);
        makeProgram(installed / "velmora-share", decoy);
        ::setenv("PATH", ((installed / "path").string() + ":" + std::getenv("PATH")).c_str(), 1);
        // Makes the decoy in the prefix's root the one a lookup in the current folder would find.
        ASSERT_EQ(::chdir(installed.c_str()), 0);

        GModule* module = g_module_open(moduleFile.c_str(), G_MODULE_BIND_LOCAL);
        ASSERT_NE(module, nullptr) << g_module_error();
        void (*initialize)(GTypeModule*) = nullptr;
        void (*listTypes)(const GType**, int*) = nullptr;
        // Looked up by name, as the module is not linked into the test; both entry points are
        // needed before any provider can be made.
        ASSERT_TRUE(g_module_symbol(module, "nautilus_module_initialize", reinterpret_cast<gpointer*>(&initialize)));
        ASSERT_TRUE(g_module_symbol(module, "nautilus_module_list_types", reinterpret_cast<gpointer*>(&listTypes)));
        // Comes before listTypes, so that the module can register its types first.
        initialize(typeModule());
        const GType* types = nullptr;
        int count = 0;
        listTypes(&types, &count);
        ASSERT_EQ(count, 1);
        ASSERT_TRUE(g_type_is_a(types[0], NAUTILUS_TYPE_MENU_PROVIDER));
        providerType = types[0];
    }

    void SetUp() override {
        // Stops a test at once when the suite setup ended early and left no provider type.
        ASSERT_NE(providerType, G_TYPE_INVALID);
        provider = NAUTILUS_MENU_PROVIDER(g_object_new(providerType, nullptr));
    }
    void TearDown() override {
        // The list owns its items, so this frees them and, through their finalizer, their
        // locations. An empty selection is a null list, which is fine here.
        g_list_free_full(selection, g_object_unref);
        g_object_unref(provider);
    }

    void select(GFileType type, GFile* location) { selection = g_list_append(selection, standInFile(type, location)); }
    // Only builds the path; no file is created there.
    std::string localFile(const std::string& name) { return (installed / "files" / name).string(); }

    // The argument vector the share tool started with after the menu item
    // ran, or nothing when no item was offered.
    std::optional<std::vector<std::string>> activate(const std::string& record) {
        // The returned list and its items belong to the caller and are released once the item has
        // been activated.
        GList* items = nautilus_menu_provider_get_file_items(provider, selection);
        if (items == nullptr) return std::nullopt;
        EXPECT_EQ(g_list_length(items), 1u);
        auto* item = NAUTILUS_MENU_ITEM(items->data);
        char* label = nullptr;
        g_object_get(item, "label", &label, nullptr);
        EXPECT_STREQ(label, "Send to my Computer");
        g_free(label);

        // The name must be new for each activation that is expected to start the tool: a record
        // left by an earlier one would end the wait at once and be read as this one's.
        const auto argvFile = installed / record;
        ::setenv("VELMORA_TEST_ARGV", argvFile.c_str(), 1);
        nautilus_menu_item_activate(item);
        g_list_free_full(items, g_object_unref);
        // Started, not waited for: the file appears once the tool has run.
        for (int i = 0; i < 1200 && !std::filesystem::exists(argvFile); ++i) g_usleep(50'000);
        // The wait above gives up after 1200 rounds of 50 ms, about a minute. A missing record
        // then fails the test and returns an empty vector, which stays distinct from nullopt, the
        // answer for no menu item.
        const auto bytes = readFile(argvFile);
        if (!bytes) {
            ADD_FAILURE() << "the share tool did not start";
            return std::vector<std::string>{};
        }
        return nulSeparated(*bytes);
    }

    static inline std::filesystem::path installed;
    static inline std::filesystem::path program;
    static inline GType providerType = G_TYPE_INVALID;
    NautilusMenuProvider* provider = nullptr;
    GList* selection = nullptr;
};

TEST_F(ShareMenuProviderTest, StartsTheInstalledShareToolWithExactlyTheSelectedFile) {
    // Names a shell or an option parser would take apart, and one given as
    // an address.
    const struct {
        std::string path;
        std::string location;
    } cases[] = {
        {localFile("Quarterly report.pdf"), localFile("Quarterly report.pdf")},
        {localFile("-n $(touch pwned) 'a'\"b\";c"), localFile("-n $(touch pwned) 'a'\"b\";c")},
        {localFile("notes\nline two.txt"), localFile("notes\nline two.txt")},
        {localFile("with space.txt"), "file://" + localFile("with%20space.txt")},
    };
    // Numbers the records argv-0, argv-1 and so on, one for each case.
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The fixture is shared by all cases of the test, so the previous selection is freed and
        // reset before a new one is built.
        g_list_free_full(selection, g_object_unref);
        selection = nullptr;
        select(G_FILE_TYPE_REGULAR, c.location[0] == '/' ? g_file_new_for_path(c.location.c_str())
                                                         : g_file_new_for_uri(c.location.c_str()));
        // The first element is the script's `$0`, so this checks which program ran as well as its
        // argument. In the last case the address holds "%20" but the tool must receive a plain
        // space.
        EXPECT_EQ(activate("argv-" + std::to_string(round++)), (std::vector<std::string>{program.string(), c.path}));
    }
    // Had a shell expanded the second name, its touch command would have left this file in the
    // current folder.
    EXPECT_FALSE(std::filesystem::exists(installed / "pwned"));
}

// The share tool takes one item at a time: an entry for more would only
// ever end in its refusal.
TEST_F(ShareMenuProviderTest, OffersNothingUnlessTheSelectionIsOneLocalRegularFile) {
    const struct {
        const char* name;
        std::vector<std::pair<GFileType, const char*>> items;  // a path or an address
    } cases[] = {
        {"nothing selected", {}},
        {"two local files", {{G_FILE_TYPE_REGULAR, "/home/someone/a.pdf"}, {G_FILE_TYPE_REGULAR, "/home/someone/b.pdf"}}},
        {"a folder", {{G_FILE_TYPE_DIRECTORY, "/home/someone/Documents"}}},
        {"a file and a folder", {{G_FILE_TYPE_REGULAR, "/home/someone/a.pdf"}, {G_FILE_TYPE_DIRECTORY, "/home"}}},
        {"a device file", {{G_FILE_TYPE_SPECIAL, "/dev/null"}}},
        {"a mount point", {{G_FILE_TYPE_MOUNTABLE, "/media/disk"}}},
        {"a type not yet known", {{G_FILE_TYPE_UNKNOWN, "/home/someone/a.pdf"}}},
        {"a file on a network place", {{G_FILE_TYPE_REGULAR, "sftp://example.test/home/someone/a.pdf"}}},
        {"a file in the trash", {{G_FILE_TYPE_REGULAR, "trash:///a.pdf"}}},
        {"a local file and a network one",
         {{G_FILE_TYPE_REGULAR, "/home/someone/a.pdf"}, {G_FILE_TYPE_REGULAR, "smb://server/share/b.pdf"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_list_free_full(selection, g_object_unref);
        selection = nullptr;
        for (const auto& [type, where] : c.items) {
            select(type, where[0] == '/' ? g_file_new_for_path(where) : g_file_new_for_uri(where));
        }
        EXPECT_EQ(activate("argv-none"), std::nullopt);
    }
    // All cases share this record name, since none of them should start the tool.
    EXPECT_FALSE(std::filesystem::exists(installed / "argv-none"));
    // Nothing in the menu of a folder's background either.
    GObject* folder = standInFile(G_FILE_TYPE_DIRECTORY, g_file_new_for_path("/home/someone"));
    EXPECT_EQ(nautilus_menu_provider_get_background_items(provider, NAUTILUS_FILE_INFO(folder)), nullptr);
    g_object_unref(folder);
}

}  // namespace
}  // namespace velmora
