/*
 * Turns command-line words into shared items, an optional title and a help flag, or into the first
 * failure met. ShareArguments::parse walks the words once, handles options itself and hands the
 * rest to itemFor, which tells file paths from addresses by their scheme prefix. Failures carry
 * the word as typed, and describe turns them into messages. The number of items is not limited
 * here.
 */
#include "VelmoraShareExtension/ShareArguments.h"

#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "VelmoraDomain/Url.h"

namespace velmora {
namespace {

// The scheme of text that starts like an address ("name:"), lower-cased.
std::optional<std::string> schemePrefix(std::string_view text) {
    // "notes:2024.txt" gives "notes". A slash, a space or a leading dot before the colon means no
    // scheme, so "./http:x" is taken as a file path.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    std::string scheme;
    for (char c : text.substr(0, colon)) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return std::nullopt;
        scheme += static_cast<char>(std::tolower(u));
    }
    return scheme;
}

// Relative paths are resolved against the current folder without checking that the file exists. If
// that fails, the path is passed on as typed.
SharedItemProvider fileItem(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return SharedItemProvider::forFile(error ? path : absolute.string());
}

std::expected<SharedItemProvider, ShareArgumentsFailure> itemFor(const std::string& argument) {
    const std::optional<std::string> scheme = schemePrefix(argument);
    if (!scheme) return fileItem(argument);
    if (*scheme == "file" || *scheme == "http" || *scheme == "https") {
        const std::optional<Url> address = Url::parse(argument);
        if (address && (*scheme == "file" || address->host())) return SharedItemProvider::forAddress(*address);
    } else {
        // "notes:2024.txt" is a file name, not an address.
        std::error_code error;
        // The error-code overload reports a failed lookup as false instead of throwing, so such a
        // word ends as an unsupported address.
        if (std::filesystem::exists(argument, error)) return fileItem(argument);
    }
    return std::unexpected(ShareArgumentsFailure{ShareArgumentsFailure::Case::unsupportedAddress, argument});
}

}  // namespace

// Any failure returns at once and discards the items gathered so far.
std::expected<ShareArguments, ShareArgumentsFailure> ShareArguments::parse(std::span<const char* const> arguments) {
    ShareArguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string argument = arguments[i] != nullptr ? arguments[i] : "";
        // An empty or null word is treated as a file path. After "--" every word is an item, even
        // one starting with "-"; before it, a lone "-" is an unknown option.
        if (optionsEnded || argument.empty() || argument[0] != '-') {
            auto item = itemFor(argument);
            if (!item) return std::unexpected(item.error());
            parsed.providers.push_back(std::move(*item));
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            // Parsing goes on after the help flag, so a later bad word still makes the whole call
            // fail.
            parsed.help = true;
            continue;
        }
        // "--text VALUE" or "--text=VALUE", the same for "--title".
        std::string name = argument;
        std::optional<std::string> value;
        // Only the first "=" splits, so "--text=a=b" has the value "a=b". "--text=" has an empty
        // value, which is not the same as a missing one.
        if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        if (name != "--text" && name != "--title") {
            return std::unexpected(ShareArgumentsFailure{ShareArgumentsFailure::Case::unknownOption, argument});
        }
        if (!value) {
            if (i + 1 >= arguments.size() || arguments[i + 1] == nullptr) {
                return std::unexpected(ShareArgumentsFailure{ShareArgumentsFailure::Case::missingValue, argument});
            }
            // Advancing the index keeps the loop from reading the value again as an item. The
            // value may itself look like an option: "--text --title" shares the text "--title".
            value = arguments[++i];
        }
        if (name == "--text") {
            parsed.providers.push_back(SharedItemProvider::forText(std::move(*value)));
        } else if (parsed.title) {
            return std::unexpected(ShareArgumentsFailure{ShareArgumentsFailure::Case::repeatedTitle, argument});
        } else {
            parsed.title = std::move(*value);
        }
    }
    return parsed;
}

std::string ShareArguments::describe(const ShareArgumentsFailure& failure) {
    switch (failure.kind) {
        case ShareArgumentsFailure::Case::unknownOption:
            return "unknown option " + failure.argument;
        case ShareArgumentsFailure::Case::missingValue:
            return failure.argument + " needs a value";
        case ShareArgumentsFailure::Case::repeatedTitle:
            return "--title may be given only once";
        case ShareArgumentsFailure::Case::unsupportedAddress:
            return "cannot share " + failure.argument + ": only files and http or https addresses";
    }
    return "cannot understand the command line";
}

// The text is written by hand, so a change to the options in parse or to the schemes in itemFor
// has to be repeated here.
std::string ShareArguments::usage() {
    return "Usage: velmora-share [--title TITLE] [--text TEXT] [FILE-OR-ADDRESS...]\n"
           "\n"
           "Saves one shared file, photo, link or piece of text on this computer for\n"
           "Velmora to send to your computer. Nothing is sent from here.\n"
           "\n"
           "  FILE-OR-ADDRESS  a file path, a file:// address, or an http or https address\n"
           "  --text TEXT      share TEXT as a piece of text\n"
           "  --title TITLE    the shared item's title (names a shared link)\n"
           "  -h, --help       show this help and exit\n"
           "\n"
           "Exactly one item can be shared at a time; the window says when there is\n"
           "more than one, or nothing.\n"
           "\n"
           "Exit status:\n"
           "  0  the item was saved\n"
           "  1  the window could not be opened\n"
           "  2  the command line was not understood\n"
           "  3  the share was cancelled or closed; nothing was saved\n";
}

}  // namespace velmora
