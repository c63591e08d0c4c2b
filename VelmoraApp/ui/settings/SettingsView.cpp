/*
 * Builds the settings form once in the constructor and then keeps its texts, colours and
 * sensitivity in step with the model's signals and with setComputer. Pages of the computer are
 * pushed over the form: pages_ holds them bottom to top, stack_ shows the last one, and dismiss
 * takes them off again while the view lives. The command state is worked out from pages_ and
 * pageCanReload_, and reportCommandState passes it on when it differs from the last report.
 * Requests from a page to leave or close, and the sign-out itself, run on a later turn of the main
 * loop, so that no widget is deleted inside its own callback.
 */
#include "VelmoraApp/ui/settings/SettingsView.h"

#include "VelmoraApp/ui/common/Accessibility.h"

#include <algorithm>
#include <numbers>
#include <string>

#include <gtkmm/image.h>
#include <gtkmm/separator.h>

#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraApp/models/SettingsContent.h"
#include "VelmoraStyle/TextStyle.h"
#include "VelmoraApp/ui/common/WindowRetirement.h"

namespace velmora {

namespace {

constexpr int formMaxWidth = 504;
constexpr int rowSpacing = 12;
constexpr int spacerWidth = 8;
constexpr int textBlockSpacing = 2;
constexpr int badgeSpacing = 5;
constexpr int statusDotSize = 6;

// Plain text in a token's colour: whatever the computer sends stays text.
Gtk::Label* plainLabel(const std::string& text, PaletteColor color) {
    // The label is managed: the container it is appended to owns it, so callers keep no pointer
    // for deletion.
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_use_markup(false);
    label->set_use_underline(false);
    label->set_text(text);
    label->set_xalign(0);
    label->add_css_class(DesignTokens::colorClass(color));
    return label;
}

// A title above an optional subtitle, leading-aligned.
Gtk::Box* textBlock(Gtk::Label& title, Gtk::Label* subtitle) {
    // The labels may be managed ones or members of the view, such as host_ and details_, so
    // alignment and wrapping are set here for both kinds.
    auto* block = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, textBlockSpacing);
    block->set_valign(Gtk::Align::CENTER);
    block->set_hexpand(true);
    title.set_xalign(0);
    title.set_wrap(true);
    // Breaks inside a word when it must. A long host name has no spaces, and without this its full
    // length would become the least width of the row.
    title.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    block->append(title);
    if (subtitle) {
        subtitle->add_css_class(DesignTokens::subheadlineClass);
        subtitle->set_xalign(0);
        subtitle->set_wrap(true);
        subtitle->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        block->append(*subtitle);
    }
    return block;
}

Gtk::Image* chevron() {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name("go-next-symbolic");
    image->set_pixel_size(12);
    image->set_valign(Gtk::Align::CENTER);
    image->set_margin_start(spacerWidth);
    image->add_css_class(DesignTokens::colorClass(Palette::mutedInk));
    image->add_css_class(DesignTokens::semiboldClass);
    // The arrow is decoration; the rows that use it carry an accessible label of their own.
    setAccessibilityHidden(*image, true);
    return image;
}

// Holds one child at no more than `maxWidth`, centred in whatever width it
// is given.
class MaxWidthBin : public Gtk::Widget {
public:
    // The child is borrowed, not owned. It gets its parent here and is let go in the destructor,
    // as GTK requires of a widget that parents its children by hand, so the child has to outlive
    // the bin.
    MaxWidthBin(Gtk::Widget& child, int maxWidth) : child_(child), maxWidth_(maxWidth) {
        set_hexpand(true);
        child_.set_parent(*this);
    }
    ~MaxWidthBin() override { child_.unparent(); }

protected:
    // The form's labels wrap, so its height depends on the width and GTK has to settle the width
    // first.
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        // -1 tells GTK that there is no baseline to align to.
        minimumBaseline = naturalBaseline = -1;
        int ignored = -1;
        if (orientation == Gtk::Orientation::HORIZONTAL) {
            child_.measure(orientation, forSize, minimum, natural, ignored, ignored);
            // Asks for the full cap whatever the child's own natural width is. The max keeps
            // natural from falling below minimum, which GTK does not accept.
            natural = std::max(minimum, maxWidth_);
            return;
        }
        // The height is measured at the width the child will really get, not at the width offered.
        // Offered 900, a child with a smaller minimum is measured at 504; measured at 900, its
        // text would wrap less and the height could come out too small. -1 means no width is given
        // and is passed on as it is.
        const int width = forSize < 0 ? -1 : childWidth(forSize);
        child_.measure(orientation, width, minimum, natural, ignored, ignored);
    }

    void size_allocate_vfunc(int width, int height, int) override {
        const int childW = childWidth(width);
        // Half of the spare width goes on the left: given 900, the child gets 504 and starts at
        // 198. Given 360, with a minimum no larger, it fills the width and starts at 0.
        child_.size_allocate(Gtk::Allocation((width - childW) / 2, 0, childW, height), -1);
    }

private:
    int childWidth(int available) const {
        int minimum = 0, natural = 0, ignored = -1;
        child_.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        // The minimum is applied last and so wins over the cap: with a minimum of 520 and 900
        // available the child gets 520, because GTK does not allow less than the minimum.
        return std::max(minimum, std::min(available, maxWidth_));
    }

    Gtk::Widget& child_;
    int maxWidth_;
};

}  // namespace

// Sections appear in the order in which they are built here. Widgets that change later are
// members; the rest are managed and belong to their parents. The commands passed in are only
// stored, as the values setCommands compares with, so requests made before this view existed do
// not act on it. The model is held by reference and has to outlive the view.
SettingsView::SettingsView(AppModel& model, Computer computer, WebNavigationPolicy policy, SessionEnded onSessionEnd,
                           OpenInHome onOpenInHome, PageRequests commands, CommandStateChanged onCommandStateChange,
                           Parts parts)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      model_(model),
      computer_(std::move(computer)),
      policy_(std::move(policy)),
      onSessionEnd_(std::move(onSessionEnd)),
      onOpenInHome_(std::move(onOpenInHome)),
      commands_(commands),
      onCommandStateChange_(std::move(onCommandStateChange)),
      parts_(std::move(parts)),
      form_(Gtk::Orientation::VERTICAL, 0),
      computerRow_(Gtk::Orientation::HORIZONTAL, rowSpacing),
      statusBadge_(Gtk::Orientation::HORIZONTAL, badgeSpacing) {
    DesignTokens::install();
    set_name("velmora-settings");
    add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    set_hexpand(true);
    set_vexpand(true);

    form_.set_name("velmora-settings-form");
    form_.add_css_class("velmora-settings-form");

    // The waiting clients come first; their section draws its own header.
    if (parts_.waitingSection) {
        // Both an unset maker and an empty result are accepted; the form then starts with the
        // computer's section.
        waitingSection_ = parts_.waitingSection(model_.waiting());
        if (waitingSection_) {
            form_.append(*waitingSection_);
        }
    }

    // Your computer.
    {
        auto& section = addSection(SettingsContent::computerHeader, "velmora-settings-computer-section");
        auto& group = addGroup(section);

        computerRow_.set_name("velmora-settings-computer");
        computerRow_.add_css_class(rowClass);
        host_.set_name("velmora-settings-computer-host");
        details_.set_name("velmora-settings-computer-details");
        for (auto* label : {&host_, &details_}) {
            label->set_use_markup(false);
            label->set_use_underline(false);
        }
        host_.add_css_class(DesignTokens::colorClass(Palette::ink));
        details_.add_css_class(DesignTokens::colorClass(Palette::secondaryInk));
        computerRow_.append(*textBlock(host_, &details_));

        statusBadge_.set_name("velmora-settings-computer-status");
        statusBadge_.set_valign(Gtk::Align::CENTER);
        statusBadge_.set_margin_start(spacerWidth);
        statusDot_.set_content_width(statusDotSize);
        statusDot_.set_content_height(statusDotSize);
        statusDot_.set_valign(Gtk::Align::CENTER);
        statusDot_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
            // The label's colour, so that dot and text always agree.
            const Gdk::RGBA color = statusDot_.get_style_context()->get_color();
            cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
            // In a 6 by 6 area this is a circle of radius 3 around (3, 3), which just touches the
            // edges.
            cr->arc(width / 2.0, height / 2.0, statusDotSize / 2.0, 0, 2 * std::numbers::pi);
            cr->fill();
        });
        statusText_.set_name("velmora-settings-computer-status-text");
        statusText_.set_use_markup(false);
        statusText_.add_css_class(DesignTokens::subheadlineClass);
        statusBadge_.append(statusDot_);
        statusBadge_.append(statusText_);
        computerRow_.append(statusBadge_);
        group.append(computerRow_);

        // The separator goes in before each row, so there is one under the computer and one
        // between the pages, but none after the last.
        for (ComputerPage page : {ComputerPage::settings, ComputerPage::clientAccess}) {
            addSeparator(group);
            addPageRow(group, page);
        }
        // Read once, while the form is built; the footer is not updated afterwards.
        if (const auto& notice = model_.environment().dataSourceNotice) {
            auto* footer = plainLabel(*notice, Palette::mutedInk);
            footer->set_name("velmora-settings-data-source-notice");
            footer->add_css_class(sectionFooterClass);
            footer->set_wrap(true);
            section.append(*footer);
        }
        showComputer();
    }

    // Send to my computer: only where this machine can send.
    if (model_.outbox().send()) {
        // Whether this section exists is settled here for the life of the view. Without it
        // outboxTitle_ stays outside the form and the item signal is not connected.
        auto& section = addSection(SettingsContent::outboxHeader, "velmora-settings-outbox-section");
        auto& group = addGroup(section);
        auto* row = Gtk::make_managed<Gtk::Button>();
        row->set_name(std::string(SettingsContent::outboxIdentifier));
        row->add_css_class(rowClass);
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, rowSpacing);
        outboxTitle_.set_name("velmora-settings-outbox-title");
        outboxTitle_.set_use_markup(false);
        outboxTitle_.add_css_class(DesignTokens::colorClass(Palette::ink));
        content->append(*textBlock(outboxTitle_, nullptr));
        content->append(*chevron());
        row->set_child(*content);
        row->signal_clicked().connect([this] {
            // The reload is asked for before the outbox is presented, so that it does not open on
            // a list nobody has asked to renew.
            model_.outbox().reload();
            model_.outbox().setPresented(true);
        });
        group.append(*row);
        auto* footer = plainLabel(std::string(SettingsContent::outboxFooter), Palette::mutedInk);
        footer->set_name("velmora-settings-outbox-footer");
        footer->add_css_class(sectionFooterClass);
        footer->set_wrap(true);
        section.append(*footer);

        // Has to come after the title is placed in its row, because showOutboxCount finds the
        // button by walking up from the title.
        showOutboxCount();
        // The handler holds this, and the model may outlive the view, so the connection is kept
        // for the destructor to cut.
        connections_.push_back(model_.outbox().itemsChanged().connect([this](const auto&) { showOutboxCount(); }));
    }

    // This device.
    {
        auto& section = addSection(SettingsContent::thisDeviceHeader, "velmora-settings-this-device-section");
        auto& group = addGroup(section);
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, rowSpacing);
        row->set_name("velmora-settings-version");
        row->add_css_class(rowClass);
        auto* label = plainLabel(std::string(SettingsContent::versionLabel), Palette::ink);
        label->set_hexpand(true);
        row->append(*label);
        appVersion_.set_name("velmora-settings-app-version");
        appVersion_.set_use_markup(false);
        appVersion_.set_text(model_.environment().appVersion);
        appVersion_.set_xalign(1);
        appVersion_.add_css_class(DesignTokens::colorClass(Palette::secondaryInk));
        row->append(appVersion_);
        group.append(*row);
    }

    // Sign Out, in a section of its own.
    {
        auto& section = addSection(std::nullopt, "velmora-settings-sign-out-section");
        auto& group = addGroup(section);
        signOut_.set_name(std::string(SettingsContent::signOutIdentifier));
        signOut_.add_css_class(rowClass);
        signOut_.add_css_class("velmora-settings-destructive");
        auto* label = Gtk::make_managed<Gtk::Label>(Glib::ustring(std::string(SettingsContent::signOut)));
        label->set_xalign(0);
        signOut_.set_child(*label);
        setAccessibleLabel(signOut_, std::string(SettingsContent::signOut));
        signOut_.signal_clicked().connect([this] { confirmSignOut(); });
        group.append(signOut_);
        signOutNotice_.set_name("velmora-settings-sign-out-notice");
        signOutNotice_.set_use_markup(false);
        signOutNotice_.set_xalign(0);
        signOutNotice_.set_wrap(true);
        // As the welcome screen's notices: small, in the negative colour.
        signOutNotice_.set_margin_top(6);
        signOutNotice_.set_margin_start(12);
        signOutNotice_.set_margin_end(12);
        setTextStyle(signOutNotice_, TextStyle::footnote);
        signOutNotice_.add_css_class(DesignTokens::colorClass(Palette::negative));
        // Added to the section and not to the group, so the notice stands below the box that holds
        // the button.
        section.append(signOutNotice_);
        // The signals connected next tell of later changes, so the present state is read once
        // here. A view built while a sign-out is running starts with the button disabled.
        showSignOutState();
        connections_.push_back(
            model_.signOutNotice().changed().connect([this](const auto&) { showSignOutState(); }));
        connections_.push_back(model_.isSigningOut().changed().connect([this](bool) { showSignOutState(); }));
    }

    width_ = std::make_unique<MaxWidthBin>(form_, formMaxWidth);
    // With no sideways scrolling the form has to fit the width it is given, and that is what makes
    // long texts wrap.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_child(*width_);
    scroller_.set_hexpand(true);
    scroller_.set_vexpand(true);

    stack_.set_transition_type(Gtk::StackTransitionType::SLIDE_LEFT_RIGHT);
    stack_.set_hexpand(true);
    stack_.set_vexpand(true);
    stack_.add(scroller_, "form");
    append(stack_);

    // Each time the form comes on screen its waiting clients are fetched again.
    form_.signal_map().connect([this] { model_.waiting().refresh(); });
    // The shell hears the command state first when the view is first shown.
    signal_map().connect([this] {
        // GTK has already marked the widget as mapped when this handler runs, so the check in
        // reportCommandState lets the report through. Once something has been reported, later
        // mappings do nothing here, and changes are reported even while the view is off screen.
        if (!reported_) {
            reportCommandState();
        }
    });
}

SettingsView::~SettingsView() {
    // Done first, so that no model signal reaches the view while it is being taken apart.
    for (auto& connection : connections_) {
        connection.disconnect();
    }
    retireWindow(std::move(confirmation_));
    // Pages go before the callbacks they hold refer to a half-destroyed view.
    while (!pages_.empty()) {
        // The widget leaves the stack before pop_back destroys the slot that owns it.
        stack_.remove(*pages_.back().slot.widget);
        pages_.pop_back();
    }
}

// Appends a section at the end of the form, which owns it; the reference returned is for filling
// it. The header serves both as the visible title and as the section's accessible label.
Gtk::Box& SettingsView::addSection(std::optional<std::string_view> header, const char* identifier) {
    auto* section = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    section->set_name(identifier);
    if (header) {
        auto* title = plainLabel(std::string(*header), Palette::secondaryInk);
        title->add_css_class(sectionHeaderClass);
        section->append(*title);
        setAccessibleLabel(*section, std::string(*header));
    } else {
        // Stands in for the header, which would otherwise set this section apart from the one
        // above.
        section->set_margin_top(18);
    }
    form_.append(*section);
    return *section;
}

Gtk::Box& SettingsView::addGroup(Gtk::Box& section) {
    auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    group->add_css_class(groupClass);
    // Clips the rows to the group's outline, so that a row's background cannot paint past the
    // corners.
    group->set_overflow(Gtk::Overflow::HIDDEN);
    section.append(*group);
    return *group;
}

void SettingsView::addSeparator(Gtk::Box& group) {
    auto* separator = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL);
    separator->add_css_class(rowSeparatorClass);
    group.append(*separator);
}

Gtk::Button& SettingsView::addPageRow(Gtk::Box& group, ComputerPage page) {
    auto* row = Gtk::make_managed<Gtk::Button>();
    row->set_name(SettingsContent::pageIdentifier(page));
    row->add_css_class(rowClass);
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, rowSpacing);
    auto* title = plainLabel(SettingsContent::pageTitle(page), Palette::ink);
    auto* subtitle = plainLabel(SettingsContent::pageSubtitle(page), Palette::secondaryInk);
    content->append(*textBlock(*title, subtitle));
    content->append(*chevron());
    row->set_child(*content);
    // A button is read out as one control, so title and subtitle are joined into a single phrase.
    setAccessibleLabel(*row, SettingsContent::pageTitle(page) + ", " + SettingsContent::pageSubtitle(page));
    row->signal_clicked().connect([this, page] { push(page); });
    group.append(*row);
    return *row;
}

// Writes all that the form shows about computer_. The constructor calls it once the labels are in
// place, and setComputer calls it after each real change.
void SettingsView::showComputer() {
    host_.set_text(computer_.origin.host());
    const std::string details = SettingsContent::detailsLine(computer_);
    details_.set_text(details);
    // No blank line under the host when there is nothing to say.
    details_.set_visible(!details.empty());
    const std::string status = SettingsContent::statusText(computer_.status);
    statusText_.set_text(status);
    for (auto* widget : std::initializer_list<Gtk::Widget*>{&statusText_, &statusDot_}) {
        // Both colours are removed before one is added. Otherwise a computer whose status changes
        // would carry two colour classes, and the style sheet's order would decide between them.
        widget->remove_css_class(DesignTokens::colorClass(Palette::positive));
        widget->remove_css_class(DesignTokens::colorClass(Palette::secondaryInk));
        widget->add_css_class(DesignTokens::colorClass(SettingsContent::statusIsPositive(computer_.status)
                                                           ? Palette::positive
                                                           : Palette::secondaryInk));
    }
    // The dot is painted by hand from the colour of its style, so it is asked to draw again after
    // the classes change.
    statusDot_.queue_draw();
    setAccessibleLabel(statusBadge_, status);
    // Empty details leave no stray comma: host "studio", details "A" and status "B" give "studio,
    // A, B", and without details "studio, B".
    setAccessibleLabel(computerRow_, computer_.origin.host() + ", " + (details.empty() ? "" : details + ", ") + status);
}

void SettingsView::showOutboxCount() {
    const int waiting = model_.outbox().waitingCount();
    outboxTitle_.set_text(SettingsContent::outboxTitle(waiting));
    // The row is not kept as a member, so it is looked up from the title; the result is null while
    // the title is in no button.
    if (auto* row = outboxTitle_.get_ancestor(Gtk::Button::get_type())) {
        setAccessibleLabel(*row, SettingsContent::outboxTitle(waiting));
    }
    // An open sign-out question mentions the waiting count too, so it follows changes while the
    // user is deciding.
    if (confirmation_ && confirmingSignOut_) {
        confirmation_->set_secondary_text(SettingsContent::signOutMessage(waiting), false);
    }
}

void SettingsView::showSignOutState() {
    // While the keyring is asked the shell stays; a second sign-out waits.
    signOut_.set_sensitive(!*model_.isSigningOut());
    const auto& notice = *model_.signOutNotice();
    signOutNotice_.set_text(notice.value_or(""));
    // An empty label would still take up a line and its margin, so it is hidden when there is no
    // notice.
    signOutNotice_.set_visible(notice.has_value());
}

// An equal computer changes nothing. Pages already open are not told of a new one: their documents
// were made from computer_ when they were pushed.
void SettingsView::setComputer(const Computer& computer) {
    if (computer == computer_) {
        return;
    }
    computer_ = computer;
    showComputer();
    if (confirmation_ && confirmingSignOut_) {
        confirmation_->set_message(SettingsContent::signOutTitle(computer_), false);
    }
}

void SettingsView::setCommands(PageRequests commands) {
    // commands_ is replaced before anything is acted on, so that a push set off from here already
    // reads the new reload value.
    const PageRequests previous = commands_;
    commands_ = commands;
    // A request is any difference from the last value, not its size, so two requests merged into
    // one call pop a single page. Back is handled before reload: if both changed, the page
    // uncovered by the pop is the one that reloads.
    if (commands.back != previous.back) {
        pop();
    }
    if (commands.reload != previous.reload && !pages_.empty()) {
        // A copy: the page may act on it by changing the stack.
        if (auto reload = pages_.back().slot.reloadRequestChanged) {
            reload(commands.reload);
        }
    }
}

// Lists the open pages from the bottom up; it is empty while the form is showing.
std::vector<ComputerPage> SettingsView::path() const {
    std::vector<ComputerPage> out;
    for (const auto& open : pages_) {
        out.push_back(open.page);
    }
    return out;
}

PageCommandState SettingsView::commandState() const {
    return SettingsContent::commandState(!pages_.empty(), pageCanReload_);
}

void SettingsView::push(ComputerPage page) {
    // Each push gets its own serial, so the same page opened twice can be told apart when one of
    // them asks to be dismissed.
    const std::uint64_t serial = nextSerial_++;
    // A page or a queued task may still call back after the view has gone, so the callbacks below
    // ask watch before they touch this.
    const auto watch = lifetime_.watch();
    ComputerPageRequest request{
        .page = page,
        .document = model_.environment().pageDocument ? model_.environment().pageDocument(computer_, page)
                                                      : HomeDocument::remote(url(page, computer_.origin)),
        .policy = policy_,
        .opener = model_.environment().webSessionOpener,
        .onSessionEnd = onSessionEnd_,
        .reloadRequest = commands_.reload,
        .onCanReloadChange =
            [this, watch](bool canReload) {
                if (!watch.alive()) {
                    return;
                }
                pageCanReload_ = canReload;
                reportCommandState();
            },
        // Both come from inside the page, which must not be destroyed under
        // its own feet: the stack changes on the next turn of the loop.
        .onLeave =
            [this, watch](const Url& address) {
                postToMainLoop([this, watch, address] {
                    // Asked when the task runs and not when it is posted, because the view may go
                    // in between.
                    if (!watch.alive()) {
                        return;
                    }
                    // The pages are closed before the address is handed on, so Settings is back at
                    // its form when the user returns to it.
                    clearPath();
                    if (auto open = onOpenInHome_) {
                        open(address);
                    }
                });
            },
        .dismiss =
            [this, watch, serial] {
                postToMainLoop([this, watch, serial] {
                    if (watch.alive()) {
                        // Names the page by serial and not as the top one: by now it may already
                        // be gone, or others may lie over it.
                        dismiss(serial);
                    }
                });
            },
    };
    ComputerPageSlot slot;
    if (parts_.computerPage) {
        slot = parts_.computerPage(std::move(request));
    }
    if (!slot.widget) {
        // An empty box stands in when no page could be made. showTop, dismiss and the destructor
        // use slot.widget without a check, so an entry in pages_ must have one.
        slot.widget = std::make_unique<Gtk::Box>();
    }
    slot.widget->set_hexpand(true);
    slot.widget->set_vexpand(true);
    // The widget must be in the stack before showTop can make it visible. The serial keeps the
    // child's name unique, even for the same page opened twice.
    stack_.add(*slot.widget, "page-" + std::to_string(serial));
    pages_.push_back(OpenPage{serial, page, std::move(slot)});
    showTop();
    reportCommandState();
}

void SettingsView::pop() {
    if (pages_.empty()) {
        return;
    }
    dismiss(pages_.back().serial);
}

// Closes the page with this serial and those above it: with serials 0, 1 and 2 open, dismiss(1)
// leaves 0. pop and clearPath both come through here.
void SettingsView::dismiss(std::uint64_t serial) {
    const auto it = std::find_if(pages_.begin(), pages_.end(), [serial](const auto& open) { return open.serial == serial; });
    // An unknown serial is normal, since a queued dismissal may arrive after the page was closed
    // in another way.
    if (it == pages_.end()) {
        return;
    }
    // The pages are moved out first, so pages_ is already right when showTop chooses what to show.
    // The old widgets stay in the stack until then, for removing the visible child would leave the
    // stack showing nothing. They are destroyed when this function returns.
    std::vector<OpenPage> removed(std::make_move_iterator(it), std::make_move_iterator(pages_.end()));
    pages_.erase(it, pages_.end());
    showTop();
    for (auto& open : removed) {
        stack_.remove(*open.slot.widget);
    }
    reportCommandState();
}

void SettingsView::clearPath() {
    if (!pages_.empty()) {
        // Dismissing the bottom page takes those above it along, in one change of the stack and
        // with one report.
        dismiss(pages_.front().serial);
    }
}

void SettingsView::showTop() {
    if (pages_.empty()) {
        stack_.set_visible_child(scroller_);
    } else {
        stack_.set_visible_child(*pages_.back().slot.widget);
    }
}

void SettingsView::reportCommandState() {
    const PageCommandState state = commandState();
    // reported_ is empty until the first report, and an empty value equals no state, so the first
    // one is not dropped here.
    if (reported_ == state) {
        return;
    }
    // Before the view is first shown the first report is still to come.
    if (!reported_ && !get_mapped()) {
        return;
    }
    // Stored before the call, so that if the listener leads back here with the same state, the
    // comparison above ends it.
    reported_ = state;
    if (auto report = onCommandStateChange_) {
        report(state);
    }
}

void SettingsView::confirmSignOut() {
    // One question at a time: the flag stays set from here until endConfirmation clears it.
    if (confirmingSignOut_) {
        return;
    }
    confirmingSignOut_ = true;
    // Null when the view is not inside a window; the dialog is then made without a parent.
    auto* parent = dynamic_cast<Gtk::Window*>(get_root());
    // A fresh dialog each time; the last one went when it answered.
    if (parent) {
        confirmation_ = std::make_unique<Gtk::MessageDialog>(*parent, SettingsContent::signOutTitle(computer_), false,
                                                             Gtk::MessageType::QUESTION, Gtk::ButtonsType::NONE, true);
    } else {
        confirmation_ = std::make_unique<Gtk::MessageDialog>(SettingsContent::signOutTitle(computer_), false,
                                                             Gtk::MessageType::QUESTION, Gtk::ButtonsType::NONE, true);
    }
    auto& dialog = *confirmation_;
    dialog.set_name("velmora-settings-sign-out-dialog");
    dialog.set_title(SettingsContent::signOutTitle(computer_));
    // confirmation_ owns the dialog, so closing it must hide it and not destroy it. Closing also
    // gives a response other than ACCEPT, and so counts as Cancel.
    dialog.set_hide_on_close(true);
    dialog.set_secondary_text(SettingsContent::signOutMessage(model_.outbox().waitingCount()), false);
    // Cancel on the left and the action on the right, as the desktop's own
    // dialogs have them; Cancel keeps the focus.
    auto* cancel = dialog.add_button(std::string(SettingsContent::cancel), Gtk::ResponseType::CANCEL);
    cancel->set_name("velmora-settings-sign-out-cancel");
    cancel->set_use_underline(false);
    nameOnlyByLabel(*cancel, std::string(SettingsContent::cancel));
    auto* confirm = dialog.add_button(std::string(SettingsContent::signOut), Gtk::ResponseType::ACCEPT);
    confirm->set_name(std::string(SettingsContent::signOutConfirmIdentifier));
    confirm->set_use_underline(false);
    nameOnlyByLabel(*confirm, std::string(SettingsContent::signOut));
    confirm->add_css_class("destructive-action");
    // Makes Enter answer Cancel, so that signing out takes a deliberate choice.
    dialog.set_default_response(Gtk::ResponseType::CANCEL);
    dialog.signal_response().connect([this](int response) { endConfirmation(response); });
    dialog.present();
    cancel->grab_focus();
}

void SettingsView::endConfirmation(int response) {
    // A dialog may respond more than once, for instance when it is closed after an answer. The
    // flag is cleared before the window is retired, so a repeat ends here.
    if (!confirmingSignOut_) {
        return;
    }
    confirmingSignOut_ = false;
    // From inside the dialog's own response: it goes from the screen now and
    // is deleted later.
    retireWindow(std::move(confirmation_));
    // With any other response nothing more happens and the session goes on. The posted task holds
    // the model and not this view, so it still runs if the view has gone by then.
    if (response == Gtk::ResponseType::ACCEPT) {
        // A task of its own: signing out replaces the shell, and this view
        // with it, so it must not run inside the dialog's signal.
        postToMainLoop([model = &model_] { model->signOut(); });
    }
}

}  // namespace velmora
