/*
 * Collects a style's scale and weight and the requested traits in one Pango attribute list, then
 * hands the finished list to the label in a single call.
 */
#include "VelmoraStyle/TextStyle.h"

#include <pangomm/attrlist.h>

namespace velmora {

namespace {

// Factors relative to the inherited font size: with 13 point body text caption gives 10, with 26
// point text 20.
double scaleOf(TextStyle style) {
    switch (style) {
        case TextStyle::title3:
            return 15.0 / 13.0;
        case TextStyle::headline:
        case TextStyle::body:
            return 1.0;
        case TextStyle::subheadline:
            return 11.0 / 13.0;
        case TextStyle::footnote:
        case TextStyle::caption:
            return 10.0 / 13.0;
    }
    return 1.0;
}

}  // namespace

void setTextStyle(Gtk::Label& label, TextStyle style, TextTrait traits) {
    Pango::AttrList attributes;
    if (const double scale = scaleOf(style); scale != 1.0) {
        auto attribute = Pango::Attribute::create_attr_scale(scale);
        attributes.insert(attribute);
    }
    if (traits & monospaced) {
        auto attribute = Pango::Attribute::create_attr_family("monospace");
        attributes.insert(attribute);
    }
    if (traits & underlined) {
        auto attribute = Pango::Attribute::create_attr_underline(Pango::Underline::SINGLE);
        attributes.insert(attribute);
    }
    // Both branches set the weight, so a headline stays bold even when semibold is also asked for.
    if (style == TextStyle::headline) {
        auto attribute = Pango::Attribute::create_attr_weight(Pango::Weight::BOLD);
        attributes.insert(attribute);
    } else if (traits & semibold) {
        auto attribute = Pango::Attribute::create_attr_weight(Pango::Weight::SEMIBOLD);
        attributes.insert(attribute);
    }
    // Set even when empty, which clears what an earlier style left.
    label.set_attributes(attributes);
}

}  // namespace velmora
