/*
 * Turns download events and load states into a notice text, two counters and a success or error
 * cue. A saved file goes on to the save panel, whose failure callback returns through fileNotSaved
 * and ends in countFailure, as a failed download does. One file can therefore count both as
 * arrived and as failed.
 */
#include "VelmoraApp/models/PageFeedback.h"

namespace velmora {

PageFeedback::PageFeedback(PresentSavePanel presentSavePanel, Play play)
    : presentSavePanel_(std::move(presentSavePanel)), play_(std::move(play)) {}

std::string PageFeedback::savingText(const std::string& name) { return "Saving " + name + "\u2026"; }

std::string PageFeedback::failureText(const std::string& name) { return name + " could not be saved. Try again."; }

void PageFeedback::handleDownload(const DownloadEvent& event) {
    switch (event.kind()) {
        case DownloadEvent::Case::saving:
            downloadNotice_.set(savingText(event.name()));
            return;
        case DownloadEvent::Case::saved: {
            // Cleared before the panel is presented, so a failure the panel reports at once sets
            // its text last and stays visible.
            downloadNotice_.set(std::nullopt);
            ++filesArrived_;
            play_(SensoryFeedback::success);
            // The panel may answer after this screen has gone.
            presentSavePanel_(*event.file(), [watch = lifetime_.watch(), this](const std::string& name) {
                // Tested before any member is touched, since the captured this may dangle by then.
                if (watch.alive()) {
                    fileNotSaved(name);
                }
            });
            return;
        }
        case DownloadEvent::Case::failed:
            countFailure(event.name());
            return;
    }
}

void PageFeedback::fileNotSaved(const std::string& name) { countFailure(name); }

void PageFeedback::countFailure(const std::string& name) {
    downloadNotice_.set(failureText(name));
    ++filesFailed_;
    play_(SensoryFeedback::error);
}

void PageFeedback::setLoadState(HomeLoadState state) {
    // A repeated state is silent: failed twice gives one cue, but failed followed by notOffered
    // gives two.
    if (state == loadState_) {
        return;
    }
    loadState_ = state;
    if (state == HomeLoadState::failed || state == HomeLoadState::notOffered) {
        play_(SensoryFeedback::error);
    }
}

}  // namespace velmora
