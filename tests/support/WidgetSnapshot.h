#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/widget.h>

namespace velmora {

// What a person would see of a shown widget: its current drawing rendered
// to pixels by the window's own renderer.
class WidgetSnapshot {
public:
    struct Pixel {
        std::uint8_t red, green, blue, alpha;  // not premultiplied
        std::uint32_t rgb() const { return (std::uint32_t(red) << 16) | (std::uint32_t(green) << 8) | blue; }
    };

    // Pumps the main loop until `widget` is mapped and has drawn a frame with
    // its current style, then renders it. Empty when it never got drawn.
    static std::optional<WidgetSnapshot> take(Gtk::Widget& widget);

    int width() const { return width_; }
    int height() const { return height_; }
    Pixel pixel(int x, int y) const;
    // Writes a PNG; returns whether it worked.
    bool savePng(const std::filesystem::path& file) const;

    // Where tests put pictures for a person to look at (created on demand).
    static std::filesystem::path artifactsDirectory();

    // Whether two colours differ by at most `tolerance` in each channel.
    static bool near(std::uint32_t rgb, std::uint32_t expected, int tolerance = 2);

    // Waits until `widget` has been through at least two frames of its frame
    // clock since the call: style, layout and drawing are then current.
    static bool waitForFrames(Gtk::Widget& widget, int frames = 2);

private:
    WidgetSnapshot() = default;

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> bgra_;  // premultiplied, as GDK downloads it
    std::shared_ptr<void> texture_;   // GdkTexture, for saving
};

}  // namespace velmora
