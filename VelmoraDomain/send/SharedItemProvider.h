#pragma once

#include <optional>
#include <string>
#include <vector>

#include "VelmoraDomain/base/Url.h"

namespace velmora {

// One thing a user shared, as staging sees it: the forms in which it can be
// loaded, in the provider's own order, and the name it suggests. The share
// tool fills one per argument (a file path or address) or text option.
class SharedItemProvider {
public:
    struct Representation {
        enum class Form {
            fileAddress,  // a local file named by path (or a file address)
            imageFile,    // a local file whose content is an image, handed over in place
            address,      // an address that names no local file
            text,
        };
        Form form;
        // What loading gives: a path for the two file forms, the address's
        // text, or the text itself; absent when loading gives nothing.
        std::optional<std::string> value;
        // For `imageFile`: the content type of its bytes ("image/png").
        std::string contentType;

        bool operator==(const Representation&) const = default;
    };

    explicit SharedItemProvider(std::vector<Representation> representations,
                                std::optional<std::string> suggestedName = std::nullopt)
        : representations_(std::move(representations)), suggestedName_(std::move(suggestedName)) {}

    // A file by path: an image (judged by its name and its first bytes) is
    // handed over in place as a photo; anything else as a file address.
    static SharedItemProvider forFile(const std::string& path);
    // A "file:" address becomes `forFile` of its path (a file address that
    // names no local path loads nothing); any other address stays an address.
    static SharedItemProvider forAddress(const Url& address);
    static SharedItemProvider forText(std::string text);

    const std::vector<Representation>& representations() const { return representations_; }
    const std::optional<std::string>& suggestedName() const { return suggestedName_; }

    bool operator==(const SharedItemProvider&) const = default;

private:
    std::vector<Representation> representations_;
    std::optional<std::string> suggestedName_;
};

// The local path that a "file:" address names; none for another scheme, a
// host other than this machine, or an address that names no path.
std::optional<std::string> localPath(const Url& fileAddress);

// Content types on the desktop's shared MIME database.
namespace contenttypes {
// The type that a file name's extension gives; none when the database does
// not know it.
std::optional<std::string> forFilename(const std::string& name);
bool isImage(const std::string& contentType);
// The usual extension of a content type, without ".", when there is one.
std::optional<std::string> preferredExtension(const std::string& contentType);
}  // namespace contenttypes

}  // namespace velmora
