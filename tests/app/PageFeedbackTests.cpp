/*
 * Feeds download events and load states to a PageFeedback and watches what comes out: the notice
 * text, the file counts, the cues and the files handed to a save panel. The fixture plays the
 * panel and the cue player by recording both callbacks. It also keeps the failure callback given
 * to the panel, so a test can report a failure later, even once the feedback object is gone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoraApp/models/PageFeedback.h"

using namespace velmora;

namespace {

class PageFeedbackTest : public testing::Test {
protected:
    // The callbacks write into the fixture, whose records therefore outlast the object returned
    // here.
    std::unique_ptr<PageFeedback> make() {
        return std::make_unique<PageFeedback>(
            [this](const SavedDownload& download, std::function<void(const std::string&)> onFailure) {
                presented.push_back(download);
                // Only the latest panel's callback is kept; presenting another file replaces it.
                panelFailure = std::move(onFailure);
            },
            [this](SensoryFeedback cue) { cues.push_back(cue); });
    }

    std::vector<SavedDownload> presented;
    std::function<void(const std::string&)> panelFailure;
    std::vector<SensoryFeedback> cues;
};

TEST_F(PageFeedbackTest, NoticesAndCountsFollowTheDownloads) {
    auto feedback = make();
    std::vector<std::optional<std::string>> shown;
    feedback->downloadNotice().changed().connect([&](const auto& notice) { shown.push_back(notice); });

    feedback->handleDownload(DownloadEvent::saving("report.pdf"));
    EXPECT_EQ(*feedback->downloadNotice(), "Saving report.pdf\u2026");
    EXPECT_TRUE(cues.empty());

    const SavedDownload file("/cache/VelmoraDownloads/A/report.pdf");
    feedback->handleDownload(DownloadEvent::saved(file));
    // The bar is gone while the save panel is up.
    EXPECT_EQ(*feedback->downloadNotice(), std::nullopt);
    EXPECT_EQ(feedback->filesArrived(), 1);
    EXPECT_EQ(presented, std::vector{file});

    feedback->handleDownload(DownloadEvent::failed("other.zip"));
    EXPECT_EQ(*feedback->downloadNotice(), "other.zip could not be saved. Try again.");

    // The panel could not place its file: the downloaded name is reported.
    panelFailure("report.pdf");
    EXPECT_EQ(*feedback->downloadNotice(), "report.pdf could not be saved. Try again.");
    // One failure came from the download event and one from the panel, and both count alike.
    EXPECT_EQ(feedback->filesFailed(), 2);

    feedback->dismissNotice();
    EXPECT_EQ(*feedback->downloadNotice(), std::nullopt);
    // The saved file gave the success cue and each failure an error cue; starting a download and
    // dismissing the notice gave none.
    EXPECT_EQ(cues, (std::vector{SensoryFeedback::success, SensoryFeedback::error, SensoryFeedback::error}));
    // Five changes: saving, cleared by the save, other.zip failed, report.pdf failed, dismissed.
    // Connecting does not itself report the current value, or there would be six.
    EXPECT_EQ(shown.size(), 5u);

    // A panel that answers after its screen has gone changes nothing.
    feedback.reset();
    panelFailure("report.pdf");
    EXPECT_EQ(cues.size(), 3u);
}

TEST_F(PageFeedbackTest, OnlyFailingLoadStatesGiveTheErrorCue) {
    auto feedback = make();
    // The rows run in order on one object, so each depends on the state the row before it left. A
    // cue needs a change into a failing state, which is why the second failed row expects none.
    const std::pair<HomeLoadState, std::vector<SensoryFeedback>> steps[] = {
        {HomeLoadState::loading, {}},  // unchanged
        {HomeLoadState::loaded, {}},
        {HomeLoadState::failed, {SensoryFeedback::error}},
        {HomeLoadState::failed, {}},  // unchanged
        {HomeLoadState::loading, {}},
        {HomeLoadState::notOffered, {SensoryFeedback::error}},
    };
    for (const auto& [state, expected] : steps) {
        SCOPED_TRACE(toText(state));
        // Cleared before each step so that the comparison sees that step's cues alone.
        cues.clear();
        feedback->setLoadState(state);
        EXPECT_EQ(cues, expected);
        EXPECT_EQ(feedback->loadState(), state);
    }
}

}  // namespace
