#pragma once

#include <array>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>

#include "VelmoraShareExtension/core/ShareModel.h"
#include "VelmoraStyle/DesignTokens.h"

namespace velmora {

// The share sheet: the mark and "Cancel", the title, and under it what the
// model's phase calls for (reading, the item's details with "Send", the saved
// notice with "Done", or why nothing can be sent). It keeps no state of its
// own: it follows `phase` and calls the model's send() and close().
//
// Texts that come from outside (file and host names, sentences) are shown
// as plain text. The widgets a test or assistive technology looks for carry
// "velmora-share-…" names. The top-level window carries sheetClass.
class ShareView : public Gtk::Box {
public:
    explicit ShareView(ShareModel& model);
    ~ShareView() override;
    ShareView(const ShareView&) = delete;
    ShareView& operator=(const ShareView&) = delete;

    // The style class of the sheet's window: its colours and focus rings.
    static constexpr const char* sheetClass = "velmora-share-sheet";

private:
    // One "label  value" line of the details box.
    struct DetailRow {
        Gtk::Box row{Gtk::Orientation::HORIZONTAL, 12};
        Gtk::Label label;
        Gtk::Label value;
    };

    void show(const ShareModel::Phase& phase);
    void setPanel(Gtk::Widget& panel);
    static void makeDetailRow(DetailRow& row, const char* label, const char* identifier, const char* labelIdentifier);
    static void makeWrapping(Gtk::Label& label);

    ShareModel& model_;
    sigc::connection phaseChanged_;
    Gtk::Widget* shownPanel_ = nullptr;

    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 8};
    Wordmark wordmark_;
    Gtk::Box headerSpacer_;
    Gtk::Button cancel_{"Cancel"};
    Gtk::Label* title_ = nullptr;  // managed: made with the heading role
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box bottomSpacer_;

    // reading
    Gtk::Box readingPanel_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box progressRow_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Spinner spinner_;
    Gtk::Label readingText_{"Reading what you shared…"};

    // ready
    Gtk::Box readyPanel_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box details_{Gtk::Orientation::VERTICAL, 0};
    DetailRow fileRow_;
    Gtk::Separator firstDivider_;
    DetailRow sizeRow_;
    Gtk::Separator secondDivider_;
    DetailRow destinationRow_;
    Gtk::Label footnote_;
    PillButton send_{"Send", PillButtonStyle(true, Palette::ink)};

    // saved
    Gtk::Box savedPanel_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Label savedHeadline_{"Saved on this device"};
    Gtk::Label savedNote_;
    PillButton done_{"Done", PillButtonStyle(true, Palette::ink)};

    // unavailable
    Gtk::Box unavailablePanel_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Label sentence_;
    Gtk::Label nothingSent_{"Nothing was saved or sent."};
};

}  // namespace velmora
