/*
 * Builds the banner's widgets once and then keeps them in step with the model. The constructor
 * ties four of the model's values to follow(), which shows or hides the banner, starts or stops
 * the minute timer and hands on to redraw(). The timer calls redraw() directly, since a passing
 * minute changes the texts but not whether a client waits. Presses on the button go back to the
 * model, whose changes then return through the same path.
 */
#include "VelmoraApp/ui/shell/WaitingClientsNotice.h"

#include <glibmm/main.h>

#include "VelmoraApp/ui/common/Accessibility.h"
#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraStyle/SmallPillButtonStyle.h"
#include "VelmoraStyle/TextStyle.h"
#include "VelmoraApp/models/WaitingClientsText.h"

namespace velmora {

namespace {

constexpr const char* cardClass = "velmora-waiting-notice-card";

}  // namespace

WaitingClientsNotice::WaitingClientsNotice(WaitingClientsModel& waiting, Clock now)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      waiting_(waiting),
      now_(std::move(now)),
      card_(Gtk::Orientation::HORIZONTAL, 10),
      texts_(Gtk::Orientation::VERTICAL, 2) {
    DesignTokens::install();
    set_name("velmora-waiting-notice");
    add_css_class(DesignTokens::backgroundClass(Palette::canvas));

    card_.add_css_class(cardClass);
    card_.set_margin_start(16);
    card_.set_margin_end(16);
    card_.set_margin_top(4);
    card_.set_margin_bottom(6);

    // Labels come from the computer: plain text only.
    title_.set_use_markup(false);
    title_.set_name("velmora-waiting-notice-title");
    title_.set_xalign(0);
    // A label without spaces still wraps, because WORD_CHAR may break inside a word; past two
    // lines the title ends in an ellipsis.
    title_.set_wrap(true);
    title_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    title_.set_lines(2);
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    title_.add_css_class(DesignTokens::colorClass(Palette::ink));
    setTextStyle(title_, TextStyle::subheadline, semibold);

    subtitle_.set_use_markup(false);
    subtitle_.set_name("velmora-waiting-notice-subtitle");
    subtitle_.set_xalign(0);
    subtitle_.set_wrap(true);
    subtitle_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    subtitle_.add_css_class(DesignTokens::colorClass(Palette::secondaryInk));
    setTextStyle(subtitle_, TextStyle::caption);

    problem_.set_use_markup(false);
    problem_.set_name("velmora-waiting-notice-problem");
    problem_.set_xalign(0);
    problem_.set_wrap(true);
    problem_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    problem_.add_css_class(DesignTokens::colorClass(Palette::negative));
    setTextStyle(problem_, TextStyle::caption);

    texts_.set_valign(Gtk::Align::CENTER);
    texts_.set_hexpand(true);
    texts_.append(title_);
    texts_.append(subtitle_);
    texts_.append(problem_);

    // With the card's spacing of 10 on both sides, the gap between texts and button is at least 10
    // + 8 + 10 = 28 px.
    spacer_.set_size_request(8, -1);

    review_.set_name("velmora-waiting-notice-review");
    review_.set_valign(Gtk::Align::CENTER);
    SmallPillButtonStyle().apply(review_, "Review");
    review_.signal_clicked().connect([this] { waiting_.review(); });

    card_.append(texts_);
    card_.append(spacer_);
    card_.append(review_);
    append(card_);

    // hide() drops the signal's argument, as follow() reads everything from the model. mem_fun on
    // a widget disconnects itself when the widget goes.
    waiting_.clients().changed().connect(sigc::hide(sigc::mem_fun(*this, &WaitingClientsNotice::follow)));
    waiting_.reviewAddress().changed().connect(sigc::hide(sigc::mem_fun(*this, &WaitingClientsNotice::follow)));
    waiting_.isReviewing().changed().connect(sigc::hide(sigc::mem_fun(*this, &WaitingClientsNotice::follow)));
    waiting_.reviewProblem().changed().connect(sigc::hide(sigc::mem_fun(*this, &WaitingClientsNotice::follow)));
    // The signals report later changes only, so the first state is drawn here.
    follow();
}

// The timer's lambda holds a bare `this`, which sigc++ cannot track: left connected, it would call
// into a destroyed view.
WaitingClientsNotice::~WaitingClientsNotice() {
    minuteTick_.disconnect();
}

void WaitingClientsNotice::follow() {
    const bool shown = !waiting_.clientList().empty();
    set_visible(shown);
    // follow() runs on many changes while clients wait; this check keeps a single timer instead of
    // adding one each time.
    if (shown && !minuteTick_.connected()) {
        minuteTick_ = Glib::signal_timeout().connect_seconds(
            [this] {
                // Returning true keeps the timer going; false would end it after one tick.
                redraw();
                return true;
            },
            60);
    } else if (!shown) {
        // Does nothing when no timer runs, as on a first call without clients.
        minuteTick_.disconnect();
    }
    redraw();
}

void WaitingClientsNotice::redraw() {
    const auto& clients = waiting_.clientList();
    // front() below needs at least one client. The old texts stay in the hidden labels.
    if (clients.empty()) {
        return;
    }
    const bool canReview = waiting_.reviewAddress()->has_value();
    title_.set_text(WaitingClientsText::noticeTitle(clients));
    subtitle_.set_text(WaitingClientsText::noticeSubtitle(clients, canReview, now_()));
    review_.set_visible(canReview);
    // A running review disables the button, so a second press cannot start another.
    review_.set_sensitive(!*waiting_.isReviewing());
    // Settings has a Review button for each client; this one names the first.
    setAccessibleLabel(review_, "Review " + clients.front().label);
    const auto& problem = *waiting_.reviewProblem();
    problem_.set_text(problem ? WaitingClientsText::reviewProblem(*problem) : std::string());
    problem_.set_visible(problem.has_value());
}

}  // namespace velmora
