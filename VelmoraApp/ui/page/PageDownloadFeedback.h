#pragma once

#include <memory>

#include <gtkmm/box.h>

#include "VelmoraApp/ui/page/DownloadNoticeBar.h"
#include "VelmoraApp/webview/core/DownloadSavePanel.h"
#include "VelmoraApp/models/PageFeedback.h"
#include "VelmoraApp/ui/page/PageScreen.h"
#include "VelmoraApp/webview/core/SavePanelPresenter.h"

namespace velmora {

// The downloads' part of one page screen: the notice bar, with the feedback
// model and the save panel of that screen, which live as long as the bar.
// An error cue rings the display's bell (when the desktop allows it); the
// desktop has no cue for success. Main thread only.
class PageDownloadFeedback : public Gtk::Box {
public:
    PageDownloadFeedback(std::shared_ptr<SavePanelPresenter> presenter, DownloadFolder downloads);

    // The screen's feedback parts over a new one of these.
    static PageScreen::Feedback make(std::shared_ptr<SavePanelPresenter> presenter,
                                     DownloadFolder downloads = DownloadFolder::temporary());

    PageFeedback& feedback() { return feedback_; }
    DownloadSavePanel& savePanel() { return savePanel_; }

private:
    DownloadSavePanel savePanel_;
    PageFeedback feedback_;
    DownloadNoticeBar bar_;
};

}  // namespace velmora
