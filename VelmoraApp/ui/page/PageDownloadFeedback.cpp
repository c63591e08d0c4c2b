/*
 * Joins one screen's downloads together: events enter the PageFeedback model, which uses the save
 * panel and the bell through two callbacks and is shown by the bar. make() hands PageScreen one
 * object in two roles, as the widget to append and as the target of its callbacks.
 */
#include "VelmoraApp/ui/page/PageDownloadFeedback.h"

namespace velmora {

PageDownloadFeedback::PageDownloadFeedback(std::shared_ptr<SavePanelPresenter> presenter, DownloadFolder downloads)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      savePanel_(std::move(presenter), std::move(downloads)),
      feedback_(
          [this](const SavedDownload& download, std::function<void(const std::string&)> onFailure) {
              savePanel_.present(download, std::move(onFailure));
          },
          [this](SensoryFeedback cue) {
              if (cue == SensoryFeedback::error) error_bell();
          }),
      bar_(feedback_) {
    set_valign(Gtk::Align::END);
    append(bar_);
}

PageScreen::Feedback PageDownloadFeedback::make(std::shared_ptr<SavePanelPresenter> presenter,
                                                DownloadFolder downloads) {
    auto made = std::make_unique<PageDownloadFeedback>(std::move(presenter), std::move(downloads));
    // The move below passes on ownership but leaves the object where it is, so this pointer holds
    // as long as noticeBar does.
    PageDownloadFeedback* part = made.get();
    PageScreen::Feedback feedback;
    feedback.onDownload = [part](DownloadEvent event) { part->feedback().handleDownload(event); };
    feedback.onLoadStateChange = [part](HomeLoadState state) { part->feedback().setLoadState(state); };
    feedback.noticeBar = std::move(made);
    return feedback;
}

}  // namespace velmora
