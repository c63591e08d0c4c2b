#pragma once

#include <gtest/gtest.h>

#include <gtkmm/widget.h>

#include "tests/support/WidgetSnapshot.h"

namespace velmora {

// What a picture of a screen must show: every label that is mapped inside
// `root` with text is drawn in the shot, in its own colour, and that colour
// stands out from what lies under it. Catches text that vanished, text
// drawn in the other appearance's colour, and dark-on-dark or light-on-light.
class ScreenReading {
public:
    // Contrast (WCAG ratio) that any text of ours keeps over its background.
    static constexpr double minimumContrast = 3.0;

    // `shot` is a snapshot of `root`. Reports each label that fails.
    static ::testing::AssertionResult everyLabelReads(const WidgetSnapshot& shot, Gtk::Widget& root);

    // How many labels the last call checked, for tests that expect a screenful.
    static int labelsChecked();

    static double contrast(std::uint32_t a, std::uint32_t b);

    // The smallest per-channel distance between `rgb` and a pixel of the
    // shot inside `part`'s box (`shot` is of `root`); 256 when none is shown.
    static int closestDistance(const WidgetSnapshot& shot, Gtk::Widget& root, Gtk::Widget& part, std::uint32_t rgb);
};

}  // namespace velmora
