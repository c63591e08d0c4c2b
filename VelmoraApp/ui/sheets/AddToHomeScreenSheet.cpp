/*
 * Builds the whole window once, in the constructor: Cancel in the title bar, and below it a
 * scrolling column with the address, the step rows and the continue button. Cancel, Escape and the
 * window's close request all run through cancel(), while the continue button calls its own
 * callback; neither path closes the window here. The static functions at the end do not touch a
 * sheet, so they can be called before one exists or after it is gone. They pass the work to
 * DockBrowserHandOver, with the shared launcher unless the caller gives another.
 */
#include "VelmoraApp/ui/sheets/AddToHomeScreenSheet.h"

#include "VelmoraApp/ui/common/Accessibility.h"

#include <string>

#include <gtkmm/shortcutcontroller.h>

#include "VelmoraApp/models/DockBrowserHandOver.h"
#include "VelmoraApp/platform/GioDesktopLauncher.h"
#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraStyle/TextStyle.h"

namespace velmora {

namespace {

constexpr const char* sheetClass = "velmora-add-to-dock-sheet";

// Plain text of the caller's or the page's, never markup.
void setPlainText(Gtk::Label& label, const std::string& text) {
    // With markup and mnemonics off, an address containing "&", "<" or "_" shows those characters
    // as they are.
    label.set_use_markup(false);
    label.set_use_underline(false);
    label.set_text(text);
}

}  // namespace

// The page is moved into page_ before the body runs, so the body must read page_ and never the
// emptied parameter. steps() depends on page_ and browser_ as well.
AddToHomeScreenSheet::AddToHomeScreenSheet(HomeScreenPage page, Browser browser, std::function<void()> onContinue,
                                           std::function<void()> dismiss)
    : page_(std::move(page)),
      browser_(browser),
      onContinue_(std::move(onContinue)),
      dismiss_(std::move(dismiss)),
      column_(Gtk::Orientation::VERTICAL, 0),
      steps_(Gtk::Orientation::VERTICAL, 14),
      continue_(AddToHomeScreenContent::continueTitle(browser), PillButtonStyle(true, Palette::ink)) {
    DesignTokens::install();
    add_css_class(sheetClass);
    add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    set_title(std::string(AddToHomeScreenContent::title));
    set_modal(true);
    set_default_size(480, 350);
    set_size_request(420, 330);

    cancel_.set_label(std::string(AddToHomeScreenContent::cancelTitle));
    cancel_.set_use_underline(false);
    cancel_.set_name(std::string(AddToHomeScreenContent::cancelIdentifier));
    cancel_.signal_clicked().connect([this] { cancel(); });
    header_.pack_start(cancel_);
    // Cancel is the way out; the window's own close button would be a second.
    header_.set_show_title_buttons(false);
    set_titlebar(header_);

    scroll_.set_name(std::string(AddToHomeScreenContent::identifier));
    // Without horizontal scrolling the content has to fit the window's width, which is why the
    // address and the steps wrap; what gets too tall scrolls.
    scroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroll_.set_overlay_scrolling(false);
    scroll_.set_hexpand(true);
    scroll_.set_vexpand(true);

    column_.set_halign(Gtk::Align::FILL);
    column_.set_valign(Gtk::Align::START);
    column_.set_margin_start(20);
    column_.set_margin_end(20);
    column_.set_margin_top(8);
    column_.set_margin_bottom(24);

    setPlainText(address_, page_.address());
    address_.set_name(std::string(AddToHomeScreenContent::addressIdentifier));
    address_.set_xalign(0);
    address_.set_halign(Gtk::Align::START);
    address_.set_wrap(true);
    address_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    address_.add_css_class(DesignTokens::colorClass(Palette::mutedInk));
    setTextStyle(address_, TextStyle::caption, monospaced);
    column_.append(address_);

    steps_.set_margin_top(20);
    steps_.set_halign(Gtk::Align::FILL);
    // Kept in a local because steps() returns a new vector on each call. Positions count from 0
    // here, and the rows show them from 1.
    const auto all = steps();
    for (std::size_t position = 0; position < all.size(); ++position) {
        steps_.append(makeStepRow(position, all[position]));
    }
    column_.append(steps_);

    continue_.set_name(std::string(AddToHomeScreenContent::continueIdentifier));
    continue_.set_use_underline(false);
    continue_.set_halign(Gtk::Align::START);
    continue_.set_margin_top(24);
    continue_.signal_clicked().connect([this] {
        // A copy: the presenter takes the sheet away while it runs.
        if (auto next = onContinue_) next();
    });
    column_.append(continue_);

    scroll_.set_child(column_);
    set_child(scroll_);

    auto keys = Gtk::ShortcutController::create();
    // Local scope on the window itself: Escape is handled while the focus is anywhere inside it.
    keys->set_scope(Gtk::ShortcutScope::LOCAL);
    keys->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
                                             Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                                 cancel();
                                                 return true;
                                             })));
    add_controller(keys);
    // The false at the end connects this handler ahead of GTK's default one, which would close the
    // window. Returning true stops the signal before it gets there, so the sheet stays until it is
    // taken away.
    signal_close_request().connect(
        [this] {
            cancel();
            return true;  // the presenter takes the sheet away
        },
        false);
}

AddToHomeScreenSheet::~AddToHomeScreenSheet() = default;

// Returns a managed row that has no parent yet, so the caller must append it at once. For position
// 0 the number label shows "1" and the row is announced as "1. " followed by the spoken sentence.
// Both labels are hidden from assistive technology, or the step would be read twice.
Gtk::Box& AddToHomeScreenSheet::makeStepRow(std::size_t position, const Step& step) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    row->set_name(AddToHomeScreenContent::stepIdentifier(position));
    row->set_halign(Gtk::Align::FILL);
    row->set_valign(Gtk::Align::BASELINE);
    // One element for assistive technology: the number, then the sentence.
    setAccessibleLabel(*row, std::to_string(position + 1) + ". " + step.spoken);

    auto* number = Gtk::make_managed<Gtk::Label>();
    setPlainText(*number, std::to_string(position + 1));
    number->set_valign(Gtk::Align::BASELINE);
    number->set_xalign(0);
    number->add_css_class(DesignTokens::colorClass(Palette::mutedInk));
    setTextStyle(*number, TextStyle::subheadline, monospaced);
    setAccessibilityHidden(*number, true);

    auto* text = Gtk::make_managed<Gtk::Label>();
    setPlainText(*text, step.text);
    text->set_valign(Gtk::Align::BASELINE);
    text->set_xalign(0);
    // The label asks for a natural width of about one character, so expanding is what gives it the
    // rest of the row.
    text->set_hexpand(true);
    text->set_wrap(true);
    text->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    text->set_max_width_chars(1);  // wraps to the width it is given
    text->add_css_class(DesignTokens::colorClass(Palette::secondaryInk));
    setTextStyle(*text, TextStyle::subheadline);
    setAccessibleLabel(*text, step.spoken);
    setAccessibilityHidden(*text, true);

    row->append(*number);
    row->append(*text);
    return *row;
}

void AddToHomeScreenSheet::cancel() {
    // Called through a copy, since dismissing may destroy the sheet and dismiss_ with it. Nothing
    // may use a member after this call. An empty callback makes it do nothing.
    if (auto dismiss = dismiss_) dismiss();
}

// Asks at the time of the call. A sheet already built keeps the browser it was given, and its
// steps and button title with it.
AddToHomeScreenSheet::Browser AddToHomeScreenSheet::installedBrowser() {
    return DockBrowserHandOver::browser(GioDesktopLauncher::shared());
}

void AddToHomeScreenSheet::openInBrowser(const Url& url) { openInBrowser(url, GioDesktopLauncher::shared()); }

// Uses only its arguments, so a caller can supply a launcher other than the shared one.
void AddToHomeScreenSheet::openInBrowser(const Url& url, DesktopLauncher& launcher) {
    DockBrowserHandOver::open(url, launcher);
}

}  // namespace velmora
