/*
 * Judges text in a rendered picture by its pixels. everyLabelReads walks the widget tree for
 * mapped labels, clips each label's box to the picture, and compares the text colour from GTK's
 * style with the colours found in that box. Positions relative to root serve directly as pixel
 * positions, so the shot must be of that same root. The count of checked labels is file-wide state
 * that each such call resets.
 */
#include "tests/support/ScreenReading.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include <gtk/gtk.h>
#include <gtkmm/label.h>

namespace velmora {
namespace {

int checked = 0;

// Relative luminance as WCAG defines it: 0 for black, 1 for white.
double luminance(std::uint32_t rgb) {
    auto channel = [](std::uint32_t value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}

// The largest gap among the three channels, not their sum: #102030 against #15202A differs by 5, 0
// and 6, which gives 6.
int distance(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift : {16, 8, 0})
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

std::uint32_t rgbOf(const GdkRGBA& colour) {
    auto byte = [](float value) { return std::uint32_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255)); };
    return (byte(colour.red) << 16) | (byte(colour.green) << 8) | byte(colour.blue);
}

void collectLabels(Gtk::Widget& widget, std::vector<Gtk::Label*>& labels) {
    // Nothing below an unmapped widget is on screen, so its whole subtree is skipped.
    if (!widget.get_mapped()) return;
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && !label->get_text().empty()) labels.push_back(label);
    for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling())
        collectLabels(*child, labels);
}

}  // namespace

double ScreenReading::contrast(std::uint32_t a, std::uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    // White and black give 1.05 / 0.05 = 21 in either order; equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int ScreenReading::labelsChecked() { return checked; }

int ScreenReading::closestDistance(const WidgetSnapshot& shot, Gtk::Widget& root, Gtk::Widget& part,
                                   std::uint32_t rgb) {
    double x = 0, y = 0;
    if (!part.get_mapped() || !part.translate_coordinates(root, 0, 0, x, y)) return 256;
    // One more than the largest possible distance, 255, so it remains just when no pixel was
    // compared.
    int closest = 256;
    for (int py = std::max(0, int(y)); py < std::min(shot.height(), int(y) + part.get_height()); ++py)
        for (int px = std::max(0, int(x)); px < std::min(shot.width(), int(x) + part.get_width()); ++px)
            closest = std::min(closest, distance(shot.pixel(px, py).rgb(), rgb));
    return closest;
}

::testing::AssertionResult ScreenReading::everyLabelReads(const WidgetSnapshot& shot, Gtk::Widget& root) {
    std::vector<Gtk::Label*> labels;
    collectLabels(root, labels);
    checked = 0;
    std::ostringstream faults;
    for (Gtk::Label* label : labels) {
        double x = 0, y = 0;
        if (!label->translate_coordinates(root, 0, 0, x, y)) continue;
        const int left = std::max(0, int(x)), top = std::max(0, int(y));
        const int right = std::min(shot.width(), int(x) + label->get_width());
        const int bottom = std::min(shot.height(), int(y) + label->get_height());
        if (right - left < 2 || bottom - top < 2) continue;  // scrolled out of the picture
        ++checked;

        GdkRGBA colour;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_style_context_get_color(gtk_widget_get_style_context(GTK_WIDGET(label->gobj())), &colour);
        G_GNUC_END_IGNORE_DEPRECATIONS
        const std::uint32_t ink = rgbOf(colour);

        // What lies under the text is the colour most of its box shows.
        std::map<std::uint32_t, int> counts;
        int closest = 256;
        for (int py = top; py < bottom; ++py) {
            for (int px = left; px < right; ++px) {
                const auto rgb = shot.pixel(px, py).rgb();
                ++counts[rgb];
                closest = std::min(closest, distance(rgb, ink));
            }
        }
        // The box is at least 2 by 2 pixels here, so counts has an entry to dereference. On a tie
        // the lower colour value wins, because the map is ordered.
        const auto under = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                               return a.second < b.second;
                           })->first;
        const std::string text = label->get_text();
        char colours[64];
        std::snprintf(colours, sizeof colours, "#%06X on #%06X", unsigned(ink), unsigned(under));
        // Contrast is tested first, so a label gets one fault at most. The second test allows a
        // gap of 48 per channel: black ink passes if some pixel is #303030 or darker.
        if (contrast(ink, under) < minimumContrast)
            faults << "\"" << text << "\" has too little contrast: " << colours << "\n";
        // Anti-aliased glyphs still reach their colour in their stems.
        else if (closest > 48)
            faults << "\"" << text << "\" is not drawn in its colour " << colours << "\n";
    }
    // A picture with no label in view fails, so a blank screen cannot pass as readable.
    if (checked == 0) return ::testing::AssertionFailure() << "no label to read";
    if (!faults.str().empty()) return ::testing::AssertionFailure() << faults.str();
    return ::testing::AssertionSuccess();
}

}  // namespace velmora
