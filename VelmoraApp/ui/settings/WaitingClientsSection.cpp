/*
 * Turns the waiting clients of the model into list rows and keeps their texts current. Changes
 * arrive at two depths: rebuild() throws the rows away and makes new ones when the clients or the
 * review address change, while redraw() only rewrites texts and button states when a review starts
 * or ends, its problem changes or a minute passes. rebuild() finishes with redraw(), which fills
 * the detail labels it left empty. The two share rows_, which stands in the order of the model's
 * client list, so a row and its client are matched by position. With no clients the whole section
 * is hidden and its timer stopped.
 */
#include "VelmoraApp/ui/settings/WaitingClientsSection.h"

#include <string>

#include <glibmm/main.h>

#include "VelmoraApp/ui/common/Accessibility.h"
#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/ui/settings/SettingsView.h"
#include "VelmoraStyle/SmallPillButtonStyle.h"
#include "VelmoraStyle/TextStyle.h"
#include "VelmoraApp/models/WaitingClientsText.h"

namespace velmora {

namespace {

constexpr const char* listClass = "velmora-waiting-list";

}  // namespace

WaitingClientsSection::WaitingClientsSection(WaitingClientsModel& waiting, Clock now)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), waiting_(waiting), now_(std::move(now)) {
    DesignTokens::install();

    header_.set_use_markup(false);
    header_.set_text("Needs you");
    header_.set_name("velmora-waiting-section");
    header_.set_xalign(0);
    // Headed like the settings screen's other sections, which it sits among.
    header_.add_css_class(DesignTokens::colorClass(Palette::secondaryInk));
    header_.add_css_class(SettingsView::sectionHeaderClass);
    append(header_);
    setAccessibleLabel(*this, header_.get_text());

    list_.set_selection_mode(Gtk::SelectionMode::NONE);
    list_.add_css_class(listClass);
    append(list_);

    problem_.set_use_markup(false);
    problem_.set_name("velmora-waiting-section-problem");
    problem_.set_xalign(0);
    problem_.set_wrap(true);
    problem_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    problem_.add_css_class(DesignTokens::colorClass(Palette::negative));
    setTextStyle(problem_, TextStyle::footnote);
    append(problem_);

    // sigc::hide drops the value the signal carries, since both methods read the model themselves.
    // The address needs the full rebuild() because the visibility of "Review" is set only there.
    waiting_.clients().changed().connect(sigc::hide(sigc::mem_fun(*this, &WaitingClientsSection::rebuild)));
    waiting_.reviewAddress().changed().connect(sigc::hide(sigc::mem_fun(*this, &WaitingClientsSection::rebuild)));
    waiting_.isReviewing().changed().connect(sigc::hide(sigc::mem_fun(*this, &WaitingClientsSection::redraw)));
    waiting_.reviewProblem().changed().connect(sigc::hide(sigc::mem_fun(*this, &WaitingClientsSection::redraw)));
    rebuild();
}

// The timeout's lambda captures this and is not tracked by sigc++, so without the disconnect it
// could fire on a destroyed section.
WaitingClientsSection::~WaitingClientsSection() {
    minuteTick_.disconnect();
}

void WaitingClientsSection::rebuild() {
    // The rows are managed widgets held by the list: removing one lets it go with its labels and
    // button. The pointers in rows_ must not be used after this loop, hence the clear() right
    // behind it.
    for (const auto& row : rows_) {
        list_.remove(*row.row);
    }
    rows_.clear();

    const auto& clients = waiting_.clientList();
    const bool shown = !clients.empty();
    set_visible(shown);
    if (!shown) {
        minuteTick_.disconnect();
        return;
    }
    // One timer serves all rebuilds. A rebuild 40 seconds after a tick leaves it running, so the
    // next tick still comes 20 seconds later; connecting without this check would add a further
    // timer each time.
    if (!minuteTick_.connected()) {
        minuteTick_ = Glib::signal_timeout().connect_seconds(
            [this] {
                redraw();
                return true;
            },
            60);
    }

    const bool canReview = waiting_.reviewAddress()->has_value();
    for (const auto& client : clients) {
        const std::string id = std::to_string(client.id);
        auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
        row->set_name("velmora-waiting-row-" + id);
        row->set_activatable(false);
        row->set_focusable(false);

        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        content->set_margin_start(12);
        content->set_margin_end(12);
        content->set_margin_top(6);
        content->set_margin_bottom(6);

        auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
        texts->set_valign(Gtk::Align::CENTER);
        texts->set_hexpand(true);
        // The label comes from the computer: plain text only.
        auto* label = Gtk::make_managed<Gtk::Label>();
        label->set_use_markup(false);
        label->set_text(client.label);
        label->set_name("velmora-waiting-label-" + id);
        label->set_xalign(0);
        label->set_wrap(true);
        label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        // The line limit works only together with wrapping and ellipsizing: a long label takes two
        // lines and then ends in an ellipsis.
        label->set_lines(2);
        label->set_ellipsize(Pango::EllipsizeMode::END);
        label->add_css_class(DesignTokens::colorClass(Palette::ink));
        auto* detail = Gtk::make_managed<Gtk::Label>();
        detail->set_use_markup(false);
        detail->set_name("velmora-waiting-detail-" + id);
        detail->set_xalign(0);
        detail->set_wrap(true);
        detail->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        detail->add_css_class(DesignTokens::colorClass(Palette::secondaryInk));
        setTextStyle(*detail, TextStyle::footnote);
        texts->append(*label);
        texts->append(*detail);

        auto* spacer = Gtk::make_managed<Gtk::Box>();
        spacer->set_size_request(8, -1);

        auto* review = Gtk::make_managed<Gtk::Button>();
        review->set_name("velmora-waiting-review-" + id);
        review->set_valign(Gtk::Align::CENTER);
        SmallPillButtonStyle().apply(*review, "Review");
        // Every row has one: each says whom it reviews.
        setAccessibleLabel(*review, "Review " + client.label);
        review->set_visible(canReview);
        // review() takes no client, so a click does not pass on which row it came from.
        review->signal_clicked().connect([this] { waiting_.review(); });

        content->append(*texts);
        content->append(*spacer);
        content->append(*review);
        row->set_child(*content);
        list_.append(*row);
        // Plain pointers, as the list holds the widgets. Rows are added in the order of the client
        // list, which redraw() relies on.
        rows_.push_back(Row{client.id, row, detail, review});
    }
    redraw();
}

// Matches rows to clients by index and stops at the shorter of the two. If the model already has 2
// clients while 3 rows still stand, the first two rows are written and the third is left for the
// next rebuild().
void WaitingClientsSection::redraw() {
    const auto& clients = waiting_.clientList();
    const bool canReview = waiting_.reviewAddress()->has_value();
    const bool reviewing = *waiting_.isReviewing();
    // Read once, so that all rows count from the same moment.
    const Date now = now_();
    for (std::size_t i = 0; i < rows_.size() && i < clients.size(); ++i) {
        const std::string detail = WaitingClientsText::rowDetail(clients[i], canReview, now);
        rows_[i].detail->set_text(detail);
        setAccessibleLabel(*rows_[i].row, clients[i].label + ", " + detail);
        // A running review disables the button of every row, not just the one clicked.
        rows_[i].review->set_sensitive(!reviewing);
    }
    const auto& problem = *waiting_.reviewProblem();
    problem_.set_text(problem ? WaitingClientsText::reviewProblem(*problem) : std::string());
    problem_.set_visible(problem.has_value());
}

}  // namespace velmora
