#pragma once

#include <functional>
#include <string_view>

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/linkbutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include "VelmoraApp/models/AppModel.h"
#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraDomain/base/Url.h"

namespace velmora {

// The screen of the signed-out application: the mark, the tagline, "Sign
// in" with the notice of why the last sign-in or session ended, and a link
// for people without a computer. It keeps no state but whether "Sign in"
// is to take the keyboard: it follows the model's isSigningIn, isSigningOut
// and welcomeNotice, and "Sign in" calls the model's signIn(). Content too
// tall for the window scrolls. Main thread only; the model outlives the
// view.
class WelcomeView : public Gtk::Box {
public:
    // Hands an address to the desktop's default browser. Fire-and-forget.
    using OpenURL = std::function<void(const Url&)>;

    static constexpr std::string_view tagline = "A home for everything your agent builds.";
    static constexpr std::string_view motto = "# Your agent builds it. Your computer keeps it.";
    // Where "Claim yours" leads: the product website.
    static const Url& claimAddress();
    // The desktop's text scale from which the tagline leaves its ring (the
    // desktop's "large text" setting and above).
    static constexpr double accessibilityTextScale = 1.25;

    // `openURL` defaults to the desktop's default browser.
    explicit WelcomeView(AppModel& model, OpenURL openURL = {});

    // Whether the tagline is shown as plain text (accessibility text sizes)
    // rather than inside its ring.
    bool showsPlainTagline() const { return plainTagline_; }

    // The screen has just been shown: "Sign in" takes the keyboard, at once
    // or as soon as it can be pressed.
    void focusSignIn();

private:
    void follow();
    void followTextSize();
    // Gives "Sign in" the keyboard when it waits for it, once the button
    // shows and can be pressed.
    void takeWaitingFocus();

    AppModel& model_;
    OpenURL openURL_;
    bool plainTagline_ = false;
    // "Sign in" is to take the keyboard: the screen has just shown, or the
    // button was disabled (and so lost it).
    bool focusWaits_ = false;

    Gtk::ScrolledWindow scroller_;
    Gtk::Box content_;
    Wordmark wordmark_;
    Gtk::Box topSpace_;
    Gtk::Box taglineSlot_;
    Gtk::Overlay ring_;
    Gtk::DrawingArea ringDrawing_;
    Gtk::Label tagline_;
    Gtk::Box middleSpace_;
    Gtk::Box actions_;
    Gtk::Box signInBlock_;
    PillButton signIn_;
    Gtk::Label notice_;
    Gtk::Label question_;
    Gtk::LinkButton claim_;
    Gtk::Label claimLabel_;
    // Two items on one line while the line fits, else the second centred
    // under the first.
    class Footer : public Gtk::Widget {
    public:
        Footer(Gtk::Widget& first, Gtk::Widget& second, int spacing);
        ~Footer() override;
        // Whether the items stand on one line at the last layout.
        bool isOneLine() const { return oneLine_; }

    protected:
        Gtk::SizeRequestMode get_request_mode_vfunc() const override;
        void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                           int& minimumBaseline, int& naturalBaseline) const override;
        void size_allocate_vfunc(int width, int height, int baseline) override;

    private:
        int lineWidth() const;

        Gtk::Widget& first_;
        Gtk::Widget& second_;
        int spacing_;
        bool oneLine_ = true;
    };
    Footer footer_;
    Gtk::Box bottomSpace_;
    Gtk::Label motto_;
};

}  // namespace velmora
