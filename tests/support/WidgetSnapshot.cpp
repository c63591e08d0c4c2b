/*
 * Renders a live GTK widget into a texture and keeps its pixels in memory for tests to examine.
 * take() first pumps the main loop until the widget is mapped, has a width and has passed some
 * frames, then records its drawing as a render node and has the window's renderer turn that into a
 * texture. The downloaded bytes serve pixel(), while the texture itself is kept for savePng().
 */
#include "tests/support/WidgetSnapshot.h"

#include <cstdlib>
#include <system_error>

#include <gtk/gtk.h>

#include "tests/support/MainLoopPump.h"

namespace velmora {

bool WidgetSnapshot::waitForFrames(Gtk::Widget& widget, int frames) {
    int seen = 0;
    // Returning true keeps the callback installed. It refers to the local seen, so it must be
    // removed before this function returns, also when the wait fails.
    const guint id = widget.add_tick_callback([&seen](const Glib::RefPtr<Gdk::FrameClock>&) {
        ++seen;
        return true;
    });
    const bool drawn = MainLoopPump::runUntil([&] { return seen >= frames; });
    widget.remove_tick_callback(id);
    // The frame's layout and paint phases run right after its tick.
    MainLoopPump::runPending();
    return drawn;
}

std::optional<WidgetSnapshot> WidgetSnapshot::take(Gtk::Widget& widget) {
    if (!MainLoopPump::runUntil([&] { return widget.get_mapped() && widget.get_width() > 0; })) {
        return std::nullopt;
    }
    if (!waitForFrames(widget)) {
        return std::nullopt;
    }
    GtkWidget* gtkWidget = widget.gobj();
    const int width = gtk_widget_get_width(gtkWidget);
    const int height = gtk_widget_get_height(gtkWidget);

    GdkPaintable* paintable = gtk_widget_paintable_new(gtkWidget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    g_object_unref(paintable);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    // A widget that draws nothing gives no node. The snapshot object was already consumed by the
    // call above.
    if (node == nullptr) {
        return std::nullopt;
    }
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(gtkWidget));
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
    gsk_render_node_unref(node);
    if (texture == nullptr) {
        return std::nullopt;
    }

    WidgetSnapshot result;
    result.width_ = gdk_texture_get_width(texture);
    result.height_ = gdk_texture_get_height(texture);
    // Four bytes per pixel with no padding between rows, matching the stride passed to the
    // download.
    result.bgra_.resize(static_cast<std::size_t>(result.width_) * result.height_ * 4);
    gdk_texture_download(texture, result.bgra_.data(), static_cast<gsize>(result.width_) * 4);
    // The shared pointer takes over the texture's only reference, so copies of the snapshot share
    // it and the last one releases it.
    result.texture_ = std::shared_ptr<void>(texture, g_object_unref);
    return result;
}

WidgetSnapshot::Pixel WidgetSnapshot::pixel(int x, int y) const {
    // In a picture 100 wide, x = 3 and y = 2 give (2 * 100 + 3) * 4 = 812. Nothing checks the
    // range, so callers must stay within width() and height().
    const std::size_t at = (static_cast<std::size_t>(y) * width_ + x) * 4;
    const std::uint8_t alpha = bgra_[at + 3];
    auto unpremultiply = [alpha](std::uint8_t c) {
        // Adding half of alpha rounds to nearest: a stored 64 at alpha 128 gives (16320 + 64) /
        // 128 = 128. Fully transparent pixels have no colour to recover and give 0.
        return alpha == 0 ? std::uint8_t{0} : static_cast<std::uint8_t>((c * 255 + alpha / 2) / alpha);
    };
    return Pixel{unpremultiply(bgra_[at + 2]), unpremultiply(bgra_[at + 1]), unpremultiply(bgra_[at]), alpha};
}

bool WidgetSnapshot::savePng(const std::filesystem::path& file) const {
    return gdk_texture_save_to_png(static_cast<GdkTexture*>(texture_.get()), file.c_str()) != FALSE;
}

std::filesystem::path WidgetSnapshot::artifactsDirectory() {
#ifdef VELMORA_TEST_ARTIFACTS_DIR
    std::filesystem::path directory = VELMORA_TEST_ARTIFACTS_DIR;
#else
    std::filesystem::path directory = std::filesystem::temp_directory_path() / "velmora-test-artifacts";
#endif
    std::error_code error;
    // A failure here is not reported; the path is returned regardless, and a later save shows it.
    std::filesystem::create_directories(directory, error);
    return directory;
}

bool WidgetSnapshot::near(std::uint32_t rgb, std::uint32_t expected, int tolerance) {
    // Compares red, green and blue separately and ignores the top byte. 0x336699 and 0x346497
    // differ by 1, 2 and 2, so they match at tolerance 2.
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((rgb >> shift) & 0xFF);
        const int b = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance) {
            return false;
        }
    }
    return true;
}

}  // namespace velmora
