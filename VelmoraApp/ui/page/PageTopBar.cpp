/*
 * Lays the bar out once in its constructor and from then on changes it through setContent, which
 * the constructor also calls for the starting state. setContent stores the content, shows or hides
 * the parts and has rebuildMenu replace the menu buttons when the menu differs. Clicks change
 * nothing in the content here: they go out through the two callbacks, and the owner is expected to
 * answer with new content.
 */
#include "VelmoraApp/ui/page/PageTopBar.h"

#include "VelmoraApp/ui/common/Accessibility.h"

#include <string>

#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraStyle/TextStyle.h"

namespace velmora {

namespace {

constexpr const char* barClass = "velmora-page-top-bar";
constexpr const char* barButtonClass = "velmora-page-top-bar-button";
constexpr const char* menuItemClass = "velmora-page-menu-item";
// The host keeps clear of Back and the menu on both sides.
constexpr int hostInset = 110;

}  // namespace

PageTopBar::PageTopBar(Back onBack, Choose onChoose)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      onBack_(std::move(onBack)),
      onChoose_(std::move(onChoose)),
      row_(Gtk::Orientation::HORIZONTAL),
      backContent_(Gtk::Orientation::HORIZONTAL, 4),
      menuList_(Gtk::Orientation::VERTICAL),
      divider_(Gtk::Orientation::HORIZONTAL) {
    DesignTokens::install();
    set_name(identifier);
    add_css_class(barClass);
    add_css_class(DesignTokens::backgroundClass(Palette::canvas));

    // The host: a page's own text, never markup.
    host_.set_use_markup(false);
    // An underscore in a host is shown as itself, not read as a keyboard shortcut mark.
    host_.set_use_underline(false);
    host_.set_name("velmora-home-thing-host");
    host_.set_single_line_mode(true);
    // The end of a host name says whose site it is, so the cut falls at the start: a long
    // "a.b.example.com" keeps "example.com" in sight.
    host_.set_ellipsize(Pango::EllipsizeMode::START);
    host_.set_margin_start(hostInset);
    host_.set_margin_end(hostInset);
    host_.set_hexpand(true);
    host_.set_halign(Gtk::Align::CENTER);
    host_.set_valign(Gtk::Align::CENTER);
    host_.add_css_class(DesignTokens::colorClass(Palette::ink));
    setTextStyle(host_, TextStyle::body, monospaced);
    layers_.set_child(host_);

    backIcon_.set_from_icon_name("go-previous-symbolic");
    setAccessibilityHidden(backIcon_, true);
    backLabel_.set_use_markup(false);
    backLabel_.set_text("Back");
    setTextStyle(backLabel_, TextStyle::body);
    backContent_.append(backIcon_);
    backContent_.append(backLabel_);
    back_.set_child(backContent_);
    back_.set_name("velmora-home-back");
    back_.add_css_class(barButtonClass);
    back_.set_valign(Gtk::Align::CENTER);
    setAccessibleLabel(back_, "Back");
    // The callback is copied before it is called, so the function being run stays alive even if
    // the call leads to this bar being destroyed. An empty callback is skipped.
    back_.signal_clicked().connect([this] {
        if (auto back = onBack_) back();
    });
    row_.append(back_);

    spacer_.set_hexpand(true);
    row_.append(spacer_);

    menuButton_.set_icon_name("view-more-horizontal-symbolic");
    menuButton_.set_name("velmora-home-menu");
    menuButton_.add_css_class(barButtonClass);
    menuButton_.set_valign(Gtk::Align::CENTER);
    menuButton_.set_always_show_arrow(false);
    menuButton_.set_tooltip_text("More");
    setAccessibleLabel(menuButton_, "More");
    // The button inside is what takes the focus and the click.
    if (Gtk::Widget* inner = menuButton_.get_first_child()) nameOnlyByLabel(*inner, "More");
    menuList_.set_margin(4);
    popover_.set_child(menuList_);
    popover_.set_has_arrow(false);
    popover_.set_position(Gtk::PositionType::BOTTOM);
    popover_.set_name("velmora-home-menu-popover");
    menuButton_.set_popover(popover_);
    row_.append(menuButton_);
    row_.set_valign(Gtk::Align::CENTER);
    layers_.add_overlay(row_);
    // An overlay is sized by its main child, the host label, which is hidden on pages without a
    // host. The fixed 36 keeps the bar's height the same either way.
    layers_.set_size_request(-1, 36);

    append(layers_);
    append(divider_);

    // content_ is passed to its own setter, so the assignment there is a self-assignment;
    // menuItems_ is still empty, which forces the first build.
    setContent(content_);
}

void PageTopBar::setContent(const PageTopBarContent& content) {
    // Compared before content_ is overwritten. An unchanged menu keeps its buttons, so a new host
    // alone does not disturb an open popover.
    const bool menuChanged = content.menu != content_.menu || menuItems_.empty();
    content_ = content;
    set_visible(content.shown);
    host_.set_text(content.thingHost.value_or(""));
    host_.set_visible(content.thingHost.has_value());
    back_.set_visible(content.showsBack);
    menuButton_.set_visible(!content.menu.empty());
    // Has to follow the assignment above, because rebuildMenu reads content_ and not the argument.
    if (menuChanged) rebuildMenu();
}

void PageTopBar::rebuildMenu() {
    // The vector owns the buttons, so each is taken out of the box before clear() deletes it.
    for (auto& item : menuItems_) menuList_.remove(*item);
    menuItems_.clear();
    for (const auto& item : content_.menu) {
        auto button = std::make_unique<Gtk::Button>();
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        auto* icon = Gtk::make_managed<Gtk::Image>();
        icon->set_from_icon_name(item.iconName);
        setAccessibilityHidden(*icon, true);
        auto* title = Gtk::make_managed<Gtk::Label>();
        title->set_use_markup(false);
        title->set_use_underline(false);
        title->set_text(item.title);
        title->set_xalign(0);
        content->append(*icon);
        content->append(*title);
        button->set_child(*content);
        setAccessibleLabel(*button, item.title);
        button->set_name(item.identifier);
        button->add_css_class(menuItemClass);
        // Copied out, because item refers into content_, which the next setContent replaces.
        const auto kind = item.kind;
        button->signal_clicked().connect([this, kind] {
            // A plain button does not close the popover around it, so this is done here, before
            // the choice goes out.
            popover_.popdown();
            if (auto choose = onChoose_) choose(kind);
        });
        menuList_.append(*button);
        menuItems_.push_back(std::move(button));
    }
}

}  // namespace velmora
