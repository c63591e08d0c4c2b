#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>

#include "VelmoraApp/models/PageFeedback.h"

namespace velmora {

// The bar along the bottom of a page screen that shows its download notice
// and a "Dismiss" button; hidden (taking no space) while there is none.
// Follows the feedback model, which outlives the bar. Main thread only.
class DownloadNoticeBar : public Gtk::Box {
public:
    explicit DownloadNoticeBar(PageFeedback& feedback);
    ~DownloadNoticeBar() override;

private:
    void follow();

    PageFeedback& feedback_;
    sigc::connection changed_;
    Gtk::Separator divider_;
    Gtk::Box row_;
    Gtk::Label text_;
    Gtk::Box spacer_;
    Gtk::Button dismiss_;
    Gtk::Label dismissLabel_;
};

}  // namespace velmora
