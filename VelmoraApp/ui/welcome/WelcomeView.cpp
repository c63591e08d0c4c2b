/*
 * Lays out the signed-out screen as one scrolling column and connects its button to the model's
 * sign-in. After construction three paths change it: follow() redraws the button and notice when
 * the model changes, followTextSize() moves the tagline in or out of its ring when the desktop's
 * text scale changes, and takeWaitingFocus() gives the button the keyboard once it can take it. A
 * focus request is only remembered in a flag, so it may come before the view is on screen or while
 * the button is disabled. The nested footer widget does its own measuring to choose between one
 * line and two.
 */
#include "VelmoraApp/ui/welcome/WelcomeView.h"

#include "VelmoraApp/ui/common/Accessibility.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtkmm/settings.h>

#include "VelmoraApp/platform/GioDesktopLauncher.h"
#include "VelmoraStyle/TextStyle.h"

namespace velmora {

namespace {

constexpr int ringDiameter = 280;
constexpr double ringStroke = 1;

// A stretch of free height, at least 24 px.
void makeSpacer(Gtk::Box& spacer) {
    // The three spacers are the column's expanding children, so they share spare height evenly and
    // shrink to 24 px before the page has to scroll.
    spacer.set_vexpand(true);
    spacer.set_size_request(-1, 24);
}

// GTK gives this setting in 1024ths of a dot per inch, and 96 dpi counts as scale 1. For example
// 147456 / 1024 / 96 = 1.5. Without settings, or with a value of zero or below, the scale is 1.
double desktopTextScale() {
    auto settings = Gtk::Settings::get_default();
    const int dpi = settings ? settings->property_gtk_xft_dpi().get_value() : -1;
    return dpi > 0 ? dpi / 1024.0 / 96.0 : 1.0;
}

}  // namespace

// Parsed on the first call and kept in a static, so the returned reference stays valid for callers
// that hold on to it.
const Url& WelcomeView::claimAddress() {
    static const Url address = *Url::parse("https://velmora.app/");
    return address;
}

WelcomeView::WelcomeView(AppModel& model, OpenURL openURL)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      model_(model),
      openURL_(openURL ? std::move(openURL) : OpenURL([](const Url& address) { GioDesktopLauncher::shared().openWithDefault(address); })),
      content_(Gtk::Orientation::VERTICAL, 0),
      taglineSlot_(Gtk::Orientation::VERTICAL, 0),
      actions_(Gtk::Orientation::VERTICAL, 14),
      signInBlock_(Gtk::Orientation::VERTICAL, 8),
      signIn_("Sign in", PillButtonStyle(false, Palette::ink)),
      claim_(),
      footer_(question_, claim_, 4) {
    set_name("velmora-welcome");
    add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    set_hexpand(true);
    set_vexpand(true);

    // 1. The mark, at the leading edge.
    wordmark_.set_halign(Gtk::Align::START);
    wordmark_.set_margin_top(12);
    content_.append(wordmark_);
    makeSpacer(topSpace_);
    content_.append(topSpace_);

    // 2. The tagline, in its ring or, at large text sizes, plain.
    tagline_.set_text(Glib::ustring(tagline.data(), tagline.size()));
    tagline_.set_name("velmora-welcome-tagline");
    tagline_.set_wrap(true);
    tagline_.set_justify(Gtk::Justification::CENTER);
    tagline_.add_css_class(DesignTokens::colorClass(Palette::ink));
    setTextStyle(tagline_, TextStyle::title3);
    ringDrawing_.set_name("velmora-welcome-ring");
    ringDrawing_.set_content_width(ringDiameter);
    ringDrawing_.set_content_height(ringDiameter);
    ringDrawing_.add_css_class(DesignTokens::colorClass(Palette::outline));
    ringDrawing_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        // Read at each drawing, so the ring takes its colour from the CSS class given above.
        const Gdk::RGBA color = ringDrawing_.get_style_context()->get_color();
        // At 280 px the radius is 140 - 0.5 = 139.5, so the 1 px line covers 139 to 140 and its
        // outer edge is not cut off.
        const double radius = std::min(width, height) / 2.0 - ringStroke / 2;  // stroked inside
        cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
        cr->set_line_width(ringStroke);
        cr->arc(width / 2.0, height / 2.0, radius, 0, 2 * std::numbers::pi);
        cr->stroke();
    });
    // The ring is decoration only; a screen reader should meet just the tagline.
    setAccessibilityHidden(ringDrawing_, true);
    // The drawing is the overlay's main child and alone sets its size; a tagline laid over it does
    // not make the ring grow.
    ring_.set_child(ringDrawing_);
    ring_.set_halign(Gtk::Align::CENTER);
    taglineSlot_.set_halign(Gtk::Align::CENTER);
    content_.append(taglineSlot_);
    makeSpacer(middleSpace_);
    content_.append(middleSpace_);

    // 3. Sign in, its notice, and the footer.
    signIn_.set_name("velmora-sign-in");
    signIn_.set_use_underline(false);
    signIn_.set_halign(Gtk::Align::CENTER);
    signIn_.set_size_request(120, -1);
    signIn_.signal_clicked().connect([this] { model_.signIn(); });
    // The notice is the model's sentence: plain text.
    notice_.set_use_markup(false);
    notice_.set_name("velmora-sign-in-notice");
    notice_.set_wrap(true);
    notice_.set_justify(Gtk::Justification::CENTER);
    notice_.set_max_width_chars(52);
    notice_.add_css_class(DesignTokens::colorClass(Palette::negative));
    setTextStyle(notice_, TextStyle::footnote);
    signInBlock_.set_halign(Gtk::Align::CENTER);
    signInBlock_.append(signIn_);
    signInBlock_.append(notice_);

    question_.set_text("No computer yet?");
    question_.set_name("velmora-welcome-no-computer");
    question_.add_css_class(DesignTokens::colorClass(Palette::mutedInk));
    setTextStyle(question_, TextStyle::footnote);
    claimLabel_.set_text("Claim yours");
    claimLabel_.set_use_underline(false);
    claimLabel_.add_css_class(DesignTokens::colorClass(Palette::ink));
    setTextStyle(claimLabel_, TextStyle::footnote, underlined);
    // (gtkmm 4.8 exports no one-address constructor.)
    claim_.set_uri(claimAddress().text());
    claim_.set_name("velmora-welcome-claim");
    claim_.set_child(claimLabel_);
    setAccessibleLabel(claim_, claimLabel_.get_text());
    claim_.add_css_class(DesignTokens::colorClass(Palette::ink));
    // The closing `false` puts this handler before GTK's default one; connected after it, the
    // return value would come too late to stop the link from opening.
    claim_.signal_activate_link().connect(
        [this] {
            // Calls a copy, so the function object lives through the call even if the view is
            // destroyed during it.
            if (auto open = openURL_) open(claimAddress());
            return true;  // handled: GTK does not open it a second time
        },
        false);
    // One line while it fits, else the link under the question.
    footer_.set_halign(Gtk::Align::CENTER);
    footer_.set_name("velmora-welcome-footer");

    actions_.set_halign(Gtk::Align::CENTER);
    actions_.append(signInBlock_);
    actions_.append(footer_);
    content_.append(actions_);
    makeSpacer(bottomSpace_);
    content_.append(bottomSpace_);

    // 4. The motto.
    motto_.set_text(Glib::ustring(motto.data(), motto.size()));
    motto_.set_name("velmora-welcome-motto");
    motto_.set_wrap(true);
    motto_.set_justify(Gtk::Justification::CENTER);
    motto_.add_css_class(DesignTokens::colorClass(Palette::mutedInk));
    setTextStyle(motto_, TextStyle::caption, monospaced);
    motto_.set_margin_start(32);
    motto_.set_margin_end(32);
    motto_.set_margin_bottom(20);
    content_.append(motto_);

    content_.set_margin_start(24);
    content_.set_margin_end(24);
    content_.set_vexpand(true);
    // With no sideways scrolling, the window cannot get narrower than the content's minimum width.
    // Too little height brings a vertical scroll bar instead.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_propagate_natural_height(true);
    scroller_.set_vexpand(true);
    scroller_.set_child(content_);
    append(scroller_);

    model_.isSigningIn().changed().connect(sigc::hide(sigc::mem_fun(*this, &WelcomeView::follow)));
    model_.isSigningOut().changed().connect(sigc::hide(sigc::mem_fun(*this, &WelcomeView::follow)));
    model_.welcomeNotice().changed().connect(sigc::hide(sigc::mem_fun(*this, &WelcomeView::follow)));
    if (auto settings = Gtk::Settings::get_default()) {
        // The settings object outlives this view, so the connection has to be one that ends with
        // the view, as mem_fun on a widget does.
        settings->property_gtk_xft_dpi().signal_changed().connect(
            sigc::mem_fun(*this, &WelcomeView::followTextSize));
    }
    // Shown before the window was.
    signal_map().connect(sigc::mem_fun(*this, &WelcomeView::takeWaitingFocus));
    // The tagline has no parent until this call puts it in the slot.
    followTextSize();
    follow();
}

namespace {

struct Size {
    int minimum = 0;
    int natural = 0;
};

// A `forSize` of -1 measures without a limit in the other direction. Baselines are not used here
// and are thrown away.
Size measured(const Gtk::Widget& widget, Gtk::Orientation orientation, int forSize = -1) {
    Size size;
    int ignored = 0;
    const_cast<Gtk::Widget&>(widget).measure(orientation, forSize, size.minimum, size.natural, ignored, ignored);
    return size;
}

}  // namespace

// The footer keeps references and becomes the parent of both widgets, so they must be constructed
// before it and destroyed after it.
WelcomeView::Footer::Footer(Gtk::Widget& first, Gtk::Widget& second, int spacing)
    : first_(first), second_(second), spacing_(spacing) {
    first_.set_parent(*this);
    second_.set_parent(*this);
}

// GTK leaves it to a custom widget to release children it took with set_parent().
WelcomeView::Footer::~Footer() {
    first_.unparent();
    second_.unparent();
}

// The width both children need side by side: with natural widths of 100 and 70 and a gap of 4,
// that is 174. Measuring and allocating both compare against it.
int WelcomeView::Footer::lineWidth() const {
    return measured(first_, Gtk::Orientation::HORIZONTAL).natural + spacing_ +
           measured(second_, Gtk::Orientation::HORIZONTAL).natural;
}

// The height depends on the width given: a narrow footer stacks its children and gets taller.
Gtk::SizeRequestMode WelcomeView::Footer::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

// Asks for the one-line width as natural but accepts the wider child alone as minimum, which is
// what allows stacking. With unwrapped children 100 and 70 wide and a gap of 4, the minimum is 100
// and the natural width 174.
void WelcomeView::Footer::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                        int& minimumBaseline, int& naturalBaseline) const {
    // -1 tells GTK that the footer has no baseline.
    minimumBaseline = naturalBaseline = -1;
    const Size first = measured(first_, orientation);
    const Size second = measured(second_, orientation);
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        minimum = std::max(first.minimum, second.minimum);
        natural = lineWidth();
        return;
    }
    // An unknown width (-1) counts as enough for one line. With heights of 16 and 18, one line
    // needs 18 and the stack 16 + 4 + 18 = 38.
    if (forSize < 0 || forSize >= lineWidth()) {
        minimum = std::max(first.minimum, second.minimum);
        natural = std::max(first.natural, second.natural);
    } else {
        minimum = first.minimum + spacing_ + second.minimum;
        natural = first.natural + spacing_ + second.natural;
    }
}

void WelcomeView::Footer::size_allocate_vfunc(int width, int height, int) {
    const Size firstWidth = measured(first_, Gtk::Orientation::HORIZONTAL);
    const Size secondWidth = measured(second_, Gtk::Orientation::HORIZONTAL);
    const int firstHeight = measured(first_, Gtk::Orientation::VERTICAL).natural;
    const int secondHeight = measured(second_, Gtk::Orientation::VERTICAL).natural;
    // Must stay the same test as in measure_vfunc(), or the children would be stacked in a height
    // asked for one line.
    oneLine_ = width >= lineWidth();
    if (oneLine_) {
        // Centres the pair: at width 200 a line of 174 starts at 13, the second child starts at 13
        // + 100 + 4 = 117, and 13 px remain at the end.
        int x = (width - lineWidth()) / 2;
        first_.size_allocate(Gtk::Allocation(x, (height - firstHeight) / 2, firstWidth.natural, firstHeight), -1);
        x += firstWidth.natural + spacing_;
        second_.size_allocate(Gtk::Allocation(x, (height - secondHeight) / 2, secondWidth.natural, secondHeight),
                              -1);
        return;
    }
    // Each child gets its natural width, cut to the footer's but never below its minimum: natural
    // 100 and minimum 40 give 80 at width 80, and 40 at width 30. The inner max() keeps the upper
    // bound from falling below the lower one, which std::clamp does not allow.
    const int first = std::clamp(firstWidth.natural, firstWidth.minimum, std::max(width, firstWidth.minimum));
    const int second = std::clamp(secondWidth.natural, secondWidth.minimum, std::max(width, secondWidth.minimum));
    first_.size_allocate(Gtk::Allocation((width - first) / 2, 0, first, firstHeight), -1);
    second_.size_allocate(Gtk::Allocation((width - second) / 2, firstHeight + spacing_, second, secondHeight), -1);
}

// Redraws everything that depends on the model, whichever of the three values changed, so it can
// be called at any time.
void WelcomeView::follow() {
    const bool signingIn = *model_.isSigningIn();
    const bool pressable = !signingIn && !*model_.isSigningOut();
    signIn_.set_label(signingIn ? "Signing in\u2026" : "Sign in");
    signIn_.set_sensitive(pressable);
    // A disabled button loses the keyboard focus, so its return is noted here for when the button
    // can be pressed again.
    if (!pressable) focusWaits_ = true;

    const auto& notice = *model_.welcomeNotice();
    // Only a notice of the message kind has a sentence to show; other kinds leave the label empty
    // and hidden.
    const bool hasMessage = notice && notice->kind() == AppModel::WelcomeNotice::Case::message;
    notice_.set_text(hasMessage ? notice->text() : std::string());
    notice_.set_visible(hasMessage);
    // The notice says why signing in did not work.
    setAccessibleDescribedBy(signIn_, hasMessage ? &notice_ : nullptr);
    // Comes last because it checks the sensitivity set above.
    takeWaitingFocus();
}

// If the button cannot take the focus yet, the request waits until the view is mapped or the
// model's state changes.
void WelcomeView::focusSignIn() {
    focusWaits_ = true;
    takeWaitingFocus();
}

void WelcomeView::takeWaitingFocus() {
    // Not while a sign-in runs: its sheet has the keyboard until it closes.
    if (!focusWaits_ || !get_mapped() || !signIn_.is_sensitive()) return;
    // Cleared so that one request moves the focus once; a later map or model change then does not
    // pull it from where the person has put it.
    focusWaits_ = false;
    signIn_.grab_focus();
}

// Large text would not fit the fixed ring, so from `accessibilityTextScale` upwards the tagline
// stands in the slot without it.
void WelcomeView::followTextSize() {
    const bool plain = desktopTextScale() >= accessibilityTextScale;
    // The parent check lets the first call through even when the flag already has the right value,
    // as the tagline is then not placed yet.
    if (plain == plainTagline_ && tagline_.get_parent()) {
        return;
    }
    plainTagline_ = plain;
    // A GTK widget can have one parent only, so the tagline and ring are taken out of their old
    // places before either is put in a new one.
    if (tagline_.get_parent() == &ring_) {
        ring_.remove_overlay(tagline_);
    } else if (tagline_.get_parent() == &taglineSlot_) {
        taglineSlot_.remove(tagline_);
    }
    if (ring_.get_parent() == &taglineSlot_) {
        taglineSlot_.remove(ring_);
    }
    if (plain) {
        tagline_.set_margin_start(0);
        tagline_.set_margin_end(0);
        tagline_.set_valign(Gtk::Align::FILL);
        taglineSlot_.append(tagline_);
    } else {
        // Leaves 280 - 2 * 44 = 192 px for the text, which keeps its lines off the curve.
        tagline_.set_margin_start(44);
        tagline_.set_margin_end(44);
        tagline_.set_valign(Gtk::Align::CENTER);
        ring_.add_overlay(tagline_);
        taglineSlot_.append(ring_);
    }
}

}  // namespace velmora
