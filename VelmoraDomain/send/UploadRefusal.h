#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace velmora {

// Why the computer gave no usable answer to an upload request. Only
// `refused` carries a text: the computer's own description (cut to 300
// characters) or a fixed sentence. That text is data from outside: whatever
// shows it shows it as plain text.
class UploadRefusal {
public:
    enum class Case {
        refused,       // the computer refused the request
        unauthorized,  // the computer refused the bearer token (401)
        unsupported,   // the computer offers no upload here
        busy,          // the computer or its uploads are busy
        missing,       // the computer does not know the upload or the operation
        integrity,     // the data do not match what was announced (422)
        unreachable,   // no usable answer
    };

    static UploadRefusal refused(std::string text) { return UploadRefusal(Case::refused, std::move(text)); }
    static UploadRefusal unauthorized() { return UploadRefusal(Case::unauthorized, {}); }
    static UploadRefusal unsupported() { return UploadRefusal(Case::unsupported, {}); }
    static UploadRefusal busy() { return UploadRefusal(Case::busy, {}); }
    static UploadRefusal missing() { return UploadRefusal(Case::missing, {}); }
    static UploadRefusal integrity() { return UploadRefusal(Case::integrity, {}); }
    static UploadRefusal unreachable() { return UploadRefusal(Case::unreachable, {}); }

    Case kind() const { return kind_; }
    // The text of `refused`; empty for every other case.
    const std::string& text() const { return text_; }

    bool operator==(const UploadRefusal&) const = default;

private:
    UploadRefusal(Case kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Case kind_;
    std::string text_;
};

inline std::string_view toText(UploadRefusal::Case kind) {
    switch (kind) {
        case UploadRefusal::Case::refused: return "refused";
        case UploadRefusal::Case::unauthorized: return "unauthorized";
        case UploadRefusal::Case::unsupported: return "unsupported";
        case UploadRefusal::Case::busy: return "busy";
        case UploadRefusal::Case::missing: return "missing";
        case UploadRefusal::Case::integrity: return "integrity";
        case UploadRefusal::Case::unreachable: return "unreachable";
    }
    return "unreachable";
}

inline std::ostream& operator<<(std::ostream& out, const UploadRefusal& refusal) {
    out << toText(refusal.kind());
    if (refusal.kind() == UploadRefusal::Case::refused) out << "(\"" << refusal.text() << "\")";
    return out;
}
inline void PrintTo(const UploadRefusal& refusal, std::ostream* out) { *out << refusal; }

}  // namespace velmora
