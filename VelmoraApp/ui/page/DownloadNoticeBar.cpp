/*
 * Shows the notice held by the PageFeedback model and sends its dismissal back there. The
 * constructor lays out the widgets, subscribes to the model's change signal and then calls
 * follow() once, for a notice that is already there. After that a click goes to the model alone,
 * and the bar changes only when the model signals and follow() reads the notice again.
 */
#include "VelmoraApp/ui/page/DownloadNoticeBar.h"

#include "VelmoraApp/ui/common/Accessibility.h"

#include <string>

#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraStyle/TextStyle.h"

namespace velmora {

namespace {

constexpr const char* barClass = "velmora-download-notice-bar";

}  // namespace

DownloadNoticeBar::DownloadNoticeBar(PageFeedback& feedback)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      feedback_(feedback),
      divider_(Gtk::Orientation::HORIZONTAL),
      row_(Gtk::Orientation::HORIZONTAL, 12) {
    DesignTokens::install();
    // One element for assistive technologies, holding the text and the button.
    set_name("velmora-home-download-notice");
    add_css_class(barClass);
    add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    set_hexpand(true);
    set_valign(Gtk::Align::END);

    row_.set_valign(Gtk::Align::CENTER);
    row_.set_margin_start(16);
    row_.set_margin_end(16);

    // The name comes from the page: plain text only.
    text_.set_name("velmora-download-notice-text");
    text_.set_use_markup(false);
    text_.set_xalign(0);
    text_.set_wrap(true);
    text_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // The limit of two lines takes effect only with both wrapping and ellipsizing on.
    text_.set_lines(2);
    text_.set_ellipsize(Pango::EllipsizeMode::END);
    text_.set_valign(Gtk::Align::CENTER);
    text_.add_css_class(DesignTokens::colorClass(Palette::ink));
    setTextStyle(text_, TextStyle::footnote);

    // A wrapping label asks only for its narrowest width: it takes the
    // row's free space itself, before the spacer.
    text_.set_hexpand(true);
    text_.set_max_width_chars(80);
    spacer_.set_hexpand(true);

    dismiss_.set_name("velmora-download-notice-dismiss");
    dismiss_.set_valign(Gtk::Align::CENTER);
    dismissLabel_.set_text("Dismiss");
    dismissLabel_.add_css_class(DesignTokens::colorClass(Palette::secondaryInk));
    setTextStyle(dismissLabel_, TextStyle::footnote);
    dismiss_.set_child(dismissLabel_);
    setAccessibleLabel(dismiss_, dismissLabel_.get_text());
    dismiss_.signal_clicked().connect([this] { feedback_.dismissNotice(); });

    row_.append(text_);
    row_.append(spacer_);
    row_.append(dismiss_);
    append(divider_);
    append(row_);

    // sigc::hide drops the signal's argument, since follow() takes none and reads the model
    // instead.
    changed_ = feedback_.downloadNotice().changed().connect(sigc::hide(sigc::mem_fun(*this, &DownloadNoticeBar::follow)));
    follow();
}

// The model outlives the bar, so the link is cut before the label that follow() writes to is
// destroyed.
DownloadNoticeBar::~DownloadNoticeBar() { changed_.disconnect(); }

// Only has_value() decides: a notice that is present but empty still shows the bar.
void DownloadNoticeBar::follow() {
    const auto& notice = *feedback_.downloadNotice();
    set_visible(notice.has_value());
    text_.set_text(notice.value_or(""));
}

}  // namespace velmora
