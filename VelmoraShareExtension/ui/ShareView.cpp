/*
 * Builds the widgets for all four phases once, then shows the panel that matches the model's
 * current phase. Clicks go to the model through send() and close(), and the view changes when the
 * model reports a new phase, which calls show(). show() fills in the texts, swaps the panel
 * through setPanel() and then settles the default button and the keyboard focus. The model is held
 * by reference and has to outlive the view.
 */
#include "VelmoraShareExtension/ui/ShareView.h"

#include <gtk/gtk.h>
#include <gtkmm/root.h>
#include <gtkmm/window.h>

namespace velmora {

namespace {

using Case = ShareModel::Phase::Case;

// Every element of a phase's content stands this far below the one before,
// on top of its own spacing.
constexpr int contentGap = 16;

// Sets the text assistive technologies read for a widget, independent of what it draws. The value
// needs its type from init() before set().
void setAccessibleLabel(Gtk::Widget& widget, const Glib::ustring& text) {
    Glib::Value<Glib::ustring> label;
    label.init(Glib::Value<Glib::ustring>::value_type());
    label.set(text);
    widget.update_property(Gtk::Accessible::Property::LABEL, label);
}

void hideFromAccessibility(Gtk::Widget& widget) {
    Glib::Value<bool> hidden;
    hidden.init(Glib::Value<bool>::value_type());
    hidden.set(true);
    widget.update_state(Gtk::Accessible::State::HIDDEN, hidden);
}

// A label announced as a heading; the role can only be given at creation.
Gtk::Label* headingLabel(const char* text) {
    // The null pointer ends the property list. Gtk::manage() hands the label to the container it
    // is appended to, so the caller keeps a plain pointer and deletes nothing.
    auto* label = GTK_LABEL(g_object_new(GTK_TYPE_LABEL, "accessible-role", GTK_ACCESSIBLE_ROLE_HEADING, "label",
                                         text, nullptr));
    return Gtk::manage(Glib::wrap(label));
}

}  // namespace

ShareView::ShareView(ShareModel& model) : Gtk::Box(Gtk::Orientation::VERTICAL, 0), model_(model) {
    set_name("velmora-share-view");
    set_margin_start(20);
    set_margin_end(20);
    set_margin_top(12);
    set_margin_bottom(24);
    set_hexpand(true);
    set_vexpand(true);

    // Header: the mark, then "Cancel" at the far end.
    wordmark_.set_name("velmora-share-wordmark");
    // Takes all spare width, which pushes "Cancel" to the far end. show() appends "Cancel" after
    // it again, so the button returns to the same place.
    headerSpacer_.set_hexpand(true);
    cancel_.set_name("velmora-share-cancel");
    cancel_.add_css_class(DesignTokens::plainButtonClass);
    DesignTokens::style(cancel_, TextStyle::subheadline, Palette::ink);
    cancel_.set_valign(Gtk::Align::CENTER);
    cancel_.signal_clicked().connect([this] { model_.close(); });
    header_.append(wordmark_);
    header_.append(headerSpacer_);
    header_.append(cancel_);
    append(header_);

    title_ = headingLabel("Send to my Computer");
    title_->set_name("velmora-share-title");
    title_->set_xalign(0);
    title_->set_halign(Gtk::Align::START);
    title_->set_margin_top(20);
    DesignTokens::style(*title_, TextStyle::title3, Palette::ink);
    title_->add_css_class(DesignTokens::monospacedClass);
    append(*title_);

    append(content_);
    // Takes the spare height below the content, so a short panel stays at the top.
    bottomSpacer_.set_vexpand(true);
    append(bottomSpacer_);

    // reading: one element, read as one.
    progressRow_.set_name("velmora-share-status");
    progressRow_.set_margin_top(contentGap);
    spinner_.set_spinning(true);
    spinner_.set_valign(Gtk::Align::CENTER);
    DesignTokens::style(readingText_, TextStyle::subheadline, Palette::secondaryInk);
    readingText_.set_xalign(0);
    progressRow_.append(spinner_);
    progressRow_.append(readingText_);
    // The row speaks for both children, which are hidden from assistive technologies below so that
    // the text is not read twice. The text is copied once here; a later change of readingText_
    // would not reach it.
    setAccessibleLabel(progressRow_, readingText_.get_text());
    hideFromAccessibility(spinner_);
    hideFromAccessibility(readingText_);
    readingPanel_.append(progressRow_);

    // ready: the details, the footnote, "Send".
    details_.set_name("velmora-share-details");
    details_.set_margin_top(contentGap);
    details_.add_css_class(DesignTokens::outlinedBoxClass);
    makeDetailRow(fileRow_, "file", "velmora-share-filename", "velmora-share-filename-label");
    makeDetailRow(sizeRow_, "size", "velmora-share-size", "velmora-share-size-label");
    makeDetailRow(destinationRow_, "to", "velmora-share-destination", "velmora-share-destination-label");
    // The loop goes over pointers because widgets cannot be copied into a list.
    for (Gtk::Separator* divider : {&firstDivider_, &secondDivider_}) divider->add_css_class(DesignTokens::dividerClass);
    details_.append(fileRow_.row);
    details_.append(firstDivider_);
    details_.append(sizeRow_.row);
    details_.append(secondDivider_);
    details_.append(destinationRow_.row);
    readyPanel_.append(details_);

    footnote_.set_name("velmora-share-footnote");
    // Added to the common gap, this makes 28 px above the footnote; "Send" and "Done" get 36 px in
    // the same way.
    footnote_.set_margin_top(contentGap + 12);
    makeWrapping(footnote_);
    DesignTokens::style(footnote_, TextStyle::footnote, Palette::secondaryInk);
    readyPanel_.append(footnote_);

    send_.set_name("velmora-share-send");
    send_.set_margin_top(contentGap + 20);
    send_.set_halign(Gtk::Align::START);
    // The handler touches no widget; any change on screen comes back through the phase signal.
    send_.signal_clicked().connect([this] { model_.send(); });
    readyPanel_.append(send_);

    // saved: the headline, the note, "Done".
    savedHeadline_.set_name("velmora-share-status");
    savedHeadline_.set_margin_top(contentGap);
    makeWrapping(savedHeadline_);
    DesignTokens::style(savedHeadline_, TextStyle::headline, Palette::ink);
    savedPanel_.append(savedHeadline_);

    savedNote_.set_name("velmora-share-saved-note");
    savedNote_.set_margin_top(contentGap + 6);
    makeWrapping(savedNote_);
    DesignTokens::style(savedNote_, TextStyle::subheadline, Palette::secondaryInk);
    savedPanel_.append(savedNote_);

    done_.set_name("velmora-share-done");
    done_.set_margin_top(contentGap + 20);
    done_.set_halign(Gtk::Align::START);
    done_.signal_clicked().connect([this] { model_.close(); });
    savedPanel_.append(done_);

    // unavailable: the reason, then what it means.
    sentence_.set_name("velmora-share-status");
    sentence_.set_margin_top(contentGap);
    makeWrapping(sentence_);
    DesignTokens::style(sentence_, TextStyle::subheadline, Palette::ink);
    unavailablePanel_.append(sentence_);

    nothingSent_.set_name("velmora-share-nothing-sent");
    nothingSent_.set_margin_top(contentGap + 6);
    makeWrapping(nothingSent_);
    DesignTokens::style(nothingSent_, TextStyle::footnote, Palette::secondaryInk);
    unavailablePanel_.append(nothingSent_);

    // Draws the present phase at once, without waiting for a change. The view is in no window yet,
    // so this call picks the panel and texts but can set no default button.
    show(model_.currentPhase());
    phaseChanged_ = model_.phase().changed().connect([this](const ShareModel::Phase& phase) { show(phase); });
}

ShareView::~ShareView() {
    // The handler captures this view, and the model may report phases after the view is gone.
    phaseChanged_.disconnect();
}

void ShareView::makeWrapping(Gtk::Label& label) {
    label.set_wrap(true);
    // Breaks between words where possible and inside a word that is wider than the line, such as a
    // long host name.
    label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label.set_xalign(0);
    label.set_halign(Gtk::Align::FILL);
}

void ShareView::makeDetailRow(DetailRow& row, const char* label, const char* identifier,
                              const char* labelIdentifier) {
    row.row.set_margin_start(14);
    row.row.set_margin_end(14);
    row.row.set_margin_top(12);
    row.row.set_margin_bottom(12);

    row.label.set_text(label);
    row.label.set_name(labelIdentifier);
    row.label.set_xalign(0);
    // The same minimum width in each row lines the values up in one column; -1 leaves the height
    // to the text.
    row.label.set_size_request(40, -1);
    // Label and value differ in font size, so they are aligned on the baseline of their text and
    // not on their boxes.
    row.label.set_valign(Gtk::Align::BASELINE);
    DesignTokens::style(row.label, TextStyle::caption, Palette::mutedInk);
    row.label.add_css_class(DesignTokens::monospacedClass);

    // At most two lines, cut in the middle so that the start and the
    // extension of a long name stay visible.
    row.value.set_name(identifier);
    row.value.set_xalign(0);
    row.value.set_hexpand(true);
    row.value.set_wrap(true);
    row.value.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // The limit takes effect only on a label that both wraps and ellipsizes, so the three settings
    // belong together.
    row.value.set_lines(2);
    row.value.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    row.value.set_valign(Gtk::Align::BASELINE);
    DesignTokens::style(row.value, TextStyle::subheadline, Palette::ink);

    row.row.append(row.label);
    row.row.append(row.value);
}

void ShareView::setPanel(Gtk::Widget& panel) {
    // Keeps a repeated phase from taking the panel out and putting it back, which would cost a
    // focused button its focus.
    if (shownPanel_ == &panel) return;
    // The old panel leaves before the new one enters, so content_ holds at most one. It keeps its
    // children and texts and can be appended again later.
    if (shownPanel_ != nullptr) content_.remove(*shownPanel_);
    content_.append(panel);
    shownPanel_ = &panel;
}

void ShareView::show(const ShareModel::Phase& phase) {
    Gtk::Root* root = get_root();
    // Read before anything is taken out, because the window forgets its focus widget once that
    // widget leaves. The end of this function checks whether it did.
    Gtk::Widget* focus = root != nullptr ? root->get_focus() : nullptr;
    // Only the shown phase's widgets are in the tree; "Cancel" is gone once saved.
    const bool offersCancel = phase.kind() != Case::saved;
    // The parent tells whether the button is already in the header, since a widget that has a
    // parent must not be appended again.
    if (offersCancel && cancel_.get_parent() == nullptr) header_.append(cancel_);
    if (!offersCancel && cancel_.get_parent() != nullptr) header_.remove(cancel_);
    // The spinner would keep its spinning state after its panel is taken out, so it is switched
    // off for the other phases.
    spinner_.set_spinning(phase.kind() == Case::reading);

    switch (phase.kind()) {
        case Case::reading:
            setPanel(readingPanel_);
            break;
        case Case::ready:
            // Texts are set before the panel goes in, so old values never appear in it.
            fileRow_.value.set_text(phase.filename());
            sizeRow_.value.set_text(phase.size());
            destinationRow_.value.set_text(phase.hostname());
            footnote_.set_text("It becomes a new private Thing on " + phase.hostname() +
                               ". Nobody else can open it until you share it.");
            setPanel(readyPanel_);
            break;
        case Case::saved:
            savedNote_.set_text("It is not on your computer yet. Open Velmora and it goes to " + phase.hostname() +
                                ".");
            setPanel(savedPanel_);
            break;
        case Case::unavailable:
            sentence_.set_text(phase.message());
            setPanel(unavailablePanel_);
            break;
    }
    // Enter is the phase's own action: "Send" once the item is read (the
    // focus moves there from wherever the window put it), "Done" once saved,
    // "Cancel" when nothing can be sent.
    auto* window = dynamic_cast<Gtk::Window*>(root);
    // Null while the view is outside a window, as in the constructor's call.
    if (window != nullptr) {
        if (phase.kind() == Case::ready) {
            window->set_default_widget(send_);
        } else if (phase.kind() == Case::saved) {
            window->set_default_widget(done_);
        } else {
            window->unset_default_widget();
        }
    }
    if (phase.kind() == Case::ready) {
        // Works only on a widget inside the window, so it has to come after setPanel().
        send_.grab_focus();
    } else if (phase.kind() == Case::unavailable) {
        // Its one button; nothing had the focus while the item was read.
        cancel_.grab_focus();
    } else if (focus != nullptr && focus->get_root() == nullptr) {
        // The keyboard stays in the window when the focused button went
        // with the phase before: on the phase's own button.
        if (phase.kind() == Case::saved) {
            // The usual way here is a click on "Send": the button had the focus and left with the
            // ready panel, so its root is now null and "Done" takes over.
            done_.grab_focus();
        } else {
            // Only the reading phase gets here. It has no button of its own, which leaves "Cancel"
            // in the header.
            cancel_.grab_focus();
        }
    }
}

}  // namespace velmora
