// Choosing the one shared item among everything a share holds, and loading it.
#include <algorithm>

#include <gio/gio.h>

#include "VelmoraDomain/send/SendStaging.h"

namespace velmora {

namespace {

using Form = SharedItemProvider::Representation::Form;
using Representation = SharedItemProvider::Representation;

// Which forms count as which kind of thing. Every form is data; a file
// address is also an address.
bool isFileAddress(Form form) { return form == Form::fileAddress; }
bool isAddress(Form form) { return form == Form::fileAddress || form == Form::address; }
bool isText(Form form) { return form == Form::text; }
bool isData(Form) { return true; }

enum class Pass { file, link, text };

bool qualifies(Pass pass, Form form) {
    switch (pass) {
        case Pass::file:
            return isFileAddress(form) || (isData(form) && !isText(form) && !isAddress(form));
        case Pass::link:
            return isAddress(form);
        case Pass::text:
            return isText(form);
    }
    return false;
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text after the last "." of a path's last component; none for a
// hidden name without one.
std::string pathExtension(const std::string& path) {
    const std::string name = lastComponent(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool endsWithExtension(const std::string& name, const std::string& extension) {
    if (name.size() <= extension.size()) return false;
    const std::string_view tail = std::string_view(name).substr(name.size() - extension.size() - 1);
    return tail.front() == '.' && g_ascii_strncasecmp(tail.data() + 1, extension.data(), extension.size()) == 0;
}

}  // namespace

std::expected<StagedPayload, SendStagingFailure> SendStaging::payloadFrom(
    const std::vector<SharedItemProvider>& providers, const std::optional<std::string>& title) const {
    for (Pass pass : {Pass::file, Pass::link, Pass::text}) {
        const SharedItemProvider* chosen = nullptr;
        const Representation* candidate = nullptr;
        int candidates = 0;
        for (const SharedItemProvider& provider : providers) {
            const auto& forms = provider.representations();
            const auto first = std::find_if(forms.begin(), forms.end(),
                                            [&](const Representation& r) { return qualifies(pass, r.form); });
            if (first == forms.end()) continue;
            ++candidates;
            chosen = &provider;
            candidate = &*first;
        }
        if (candidates > 1) return std::unexpected(SendStagingFailure::nothingToSend());
        if (candidates == 0) continue;

        if (pass == Pass::file) {
            if (!candidate->value) return std::unexpected(SendStagingFailure::unreadable());
            const std::string& path = *candidate->value;
            std::string name = chosen->suggestedName().value_or(lastComponent(path));
            // A name whose extension names no known type gets the file's own
            // extension, or else the usual one of its content type.
            std::optional<std::string> nameType = contenttypes::forFilename(name);
            if (!nameType) {
                std::string extension = pathExtension(path);
                if (extension.empty()) {
                    extension = contenttypes::preferredExtension(candidate->contentType).value_or("");
                }
                // Never the same extension twice ("notes.xyz.xyz").
                if (!extension.empty() && !endsWithExtension(name, extension)) {
                    name += "." + extension;
                    nameType = contenttypes::forFilename(name);
                }
            }
            const bool photo =
                (nameType && contenttypes::isImage(*nameType)) || candidate->form == Form::imageFile;
            return stageFile(path, std::move(name), photo ? SendDraft::Kind::photo : SendDraft::Kind::file);
        }

        if (!candidate->value) return std::unexpected(SendStagingFailure::unreadable());
        if (pass == Pass::text) return payloadText(*candidate->value);

        const std::optional<Url> address = Url::parse(*candidate->value);
        if (!address) return std::unexpected(SendStagingFailure::unreadable());
        if (address->scheme() == "file") {
            // A link that names a local file stages that file, as it is.
            const std::optional<std::string> path = localPath(*address);
            if (!path) return std::unexpected(SendStagingFailure::unreadable());
            return stageFile(*path, lastComponent(*path), SendDraft::Kind::file);
        }
        return payloadLink(*address, chosen->suggestedName() ? chosen->suggestedName() : title);
    }
    return std::unexpected(SendStagingFailure::nothingToSend());
}

}  // namespace velmora
