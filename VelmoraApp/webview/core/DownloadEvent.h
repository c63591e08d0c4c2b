#pragma once

#include <ostream>
#include <string>
#include <variant>

#include "VelmoraDomain/web/SavedDownload.h"

namespace velmora {

// What a web view tells its page screen about one download.
class DownloadEvent {
public:
    enum class Case {
        saving,  // began under this file name
        saved,   // written to the downloads folder
        failed,  // ended without a file
    };

    static DownloadEvent saving(std::string name) { return DownloadEvent(Case::saving, std::move(name)); }
    static DownloadEvent saved(SavedDownload file) { return DownloadEvent(Case::saved, std::move(file)); }
    static DownloadEvent failed(std::string name) { return DownloadEvent(Case::failed, std::move(name)); }

    Case kind() const { return kind_; }
    // The file name of `saving` and `failed`; the saved file's name otherwise.
    std::string name() const {
        return kind_ == Case::saved ? std::get<SavedDownload>(payload_).name() : std::get<std::string>(payload_);
    }
    // Present exactly for `saved`.
    const SavedDownload* file() const { return std::get_if<SavedDownload>(&payload_); }

    bool operator==(const DownloadEvent&) const = default;

private:
    DownloadEvent(Case kind, std::variant<std::string, SavedDownload> payload)
        : kind_(kind), payload_(std::move(payload)) {}

    Case kind_;
    std::variant<std::string, SavedDownload> payload_;
};

inline std::ostream& operator<<(std::ostream& out, const DownloadEvent& event) {
    switch (event.kind()) {
        case DownloadEvent::Case::saving:
            return out << "saving(" << event.name() << ")";
        case DownloadEvent::Case::saved:
            return out << "saved(" << event.name() << ")";
        case DownloadEvent::Case::failed:
            return out << "failed(" << event.name() << ")";
    }
    return out;
}

}  // namespace velmora
