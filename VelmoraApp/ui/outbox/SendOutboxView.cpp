/*
 * Lays out the outbox sheet and keeps its list equal to the model's items. Both model signals lead
 * to follow(), which reads the model afresh and either updates the rows in place or rebuilds them.
 * The row callbacks and finish() only call the model, and the list is redrawn when the model
 * signals a change. rows_ and shownIDs_ must describe the same rows in the same order, because the
 * in-place path finds a row by its item's position.
 */
#include "VelmoraApp/ui/outbox/SendOutboxView.h"

#include <gtkmm/listboxrow.h>
#include <gtkmm/shortcutcontroller.h>

#include "VelmoraApp/ui/common/Accessibility.h"
#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraStyle/TextStyle.h"

namespace velmora {

SendOutboxView::SendOutboxView(SendOutboxModel& outbox, Computer computer, std::function<void()> onDone)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      outbox_(outbox),
      computer_(std::move(computer)),
      onDone_(std::move(onDone)),
      done_("Done", PillButtonStyle(true, Palette::ink)),
      section_(Gtk::Orientation::VERTICAL, 8) {
    set_name("velmora-send-outbox");
    set_size_request(minimumWidth, minimumHeight);
    add_css_class(DesignTokens::backgroundClass(Palette::canvas));

    title_.set_text(title);
    title_.set_name("velmora-send-title");
    title_.add_css_class(DesignTokens::colorClass(Palette::ink));
    setTextStyle(title_, TextStyle::body, semibold);
    Glib::Value<int> level;
    // The value has no type until init(), and set() needs one.
    level.init(Glib::Value<int>::value_type());
    level.set(1);
    title_.update_property(Gtk::Accessible::Property::LEVEL, level);

    done_.set_name("velmora-send-done");
    done_.set_use_underline(false);
    done_.signal_clicked().connect([this] { finish(); });
    // Escape in the sheet ends it as "Done" does, wherever the focus is in
    // its window.
    auto keys = Gtk::ShortcutController::create();
    // Managed scope hands the shortcut to the nearest shortcut manager above, normally the window;
    // the default scope would need the focus inside this view.
    keys->set_scope(Gtk::ShortcutScope::MANAGED);
    keys->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
                                             Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                                 finish();
                                                 // Marks the key as handled. The view may be gone
                                                 // after finish(), so nothing of it is touched here.
                                                 return true;
                                             })));
    add_controller(keys);

    titleBar_.set_center_widget(title_);
    titleBar_.set_end_widget(done_);
    titleBar_.set_margin_start(12);
    titleBar_.set_margin_end(12);
    titleBar_.set_margin_top(10);
    titleBar_.set_margin_bottom(10);
    append(titleBar_);

    // The computer's host names the section; it is plain text.
    header_.set_use_markup(false);
    header_.set_text(computer_.hostname());
    header_.set_name("velmora-send-host");
    header_.set_xalign(0);
    header_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    header_.add_css_class(DesignTokens::colorClass(Palette::secondaryInk));
    setTextStyle(header_, TextStyle::footnote, semibold);

    empty_.set_text(emptyText);
    empty_.set_name("velmora-send-empty");
    empty_.set_xalign(0);
    empty_.set_wrap(true);
    empty_.add_css_class(DesignTokens::colorClass(Palette::secondaryInk));
    setTextStyle(empty_, TextStyle::subheadline);

    list_.set_selection_mode(Gtk::SelectionMode::NONE);
    list_.set_show_separators(true);
    list_.add_css_class(DesignTokens::backgroundClass(Palette::canvas));

    section_.set_margin_start(20);
    section_.set_margin_end(20);
    section_.set_margin_bottom(20);
    section_.append(header_);
    section_.append(empty_);
    section_.append(list_);

    // Without horizontal scrolling the section must fit the sheet's width, which makes long texts
    // wrap or shorten.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_vexpand(true);
    scroller_.set_child(section_);
    append(scroller_);

    // follow() reads everything from the model, so the signals' arguments are dropped. Connections
    // made with mem_fun end by themselves when this widget is destroyed.
    outbox_.itemsChanged().connect(sigc::hide(sigc::mem_fun(*this, &SendOutboxView::follow)));
    outbox_.sendingIDChanged().connect(sigc::hide(sigc::mem_fun(*this, &SendOutboxView::follow)));
    // The signals tell only of later changes; this call draws the items that are already there.
    follow();
}

std::vector<SendItemRow*> SendOutboxView::rows() const {
    // The vector is a copy, but the pointers in it are good only until follow() next rebuilds the
    // list.
    return rows_;
}

void SendOutboxView::finish() {
    // A copy: closing may take this view down.
    auto onDone = onDone_;
    // The model is closed while the view still exists; onDone comes last because no member may be
    // used after it.
    outbox_.close();
    if (onDone) onDone();
}

void SendOutboxView::follow() {
    const auto& items = outbox_.items();
    const auto& sendingID = outbox_.sendingID();
    empty_.set_visible(items.empty());
    list_.set_visible(!items.empty());

    std::vector<std::string> ids;
    for (const auto& item : items) {
        ids.push_back(item.id());
    }
    // Order and count matter too: going from a, b to b, a or to a, b, c rebuilds the list, while a
    // new status or a change of the item being sent does not.
    if (ids == shownIDs_) {
        // Same items: update in place, so that focus stays where it is.
        for (std::size_t i = 0; i < items.size(); ++i) {
            rows_[i]->update(items[i], sendingID == items[i].id());
            // The spoken name contains the status, so it is set again with each update.
            if (auto* listRow = list_.get_row_at_index(static_cast<int>(i)))
                setAccessibleLabel(*listRow, rows_[i]->accessibleName());
        }
        return;
    }

    // Removing the first row moves the next one to index 0, so the loop ends when the list is
    // empty.
    while (auto* child = list_.get_row_at_index(0)) {
        list_.remove(*child);
    }
    // The managed rows were deleted with their list rows, so these pointers must not be used
    // again.
    rows_.clear();
    for (const auto& item : items) {
        const std::string id = item.id();
        // The callbacks hold the id by value, not an index or a reference into the model, since
        // items may move or vanish before the click.
        auto* row = Gtk::make_managed<SendItemRow>(
            item, sendingID == id, computer_.hostname(), [this, id] { outbox_.retry(id); },
            [this, id] { outbox_.remove(id); });
        auto* listRow = Gtk::make_managed<Gtk::ListBoxRow>();
        // A click on the list row itself does nothing; the actions belong to the SendItemRow
        // inside.
        listRow->set_activatable(false);
        listRow->set_child(*row);
        setAccessibleLabel(*listRow, row->accessibleName());
        list_.append(*listRow);
        rows_.push_back(row);
    }
    // Recorded last, once rows_ matches these ids.
    shownIDs_ = std::move(ids);
}

}  // namespace velmora
