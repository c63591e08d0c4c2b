// The outbox sheet over the real outbox model and a real outbox in the test
// environment's private data folder; only the computer's answers are the
// test's: every send waits until the test lets it end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/ui/outbox/SendOutboxView.h"
#include "tests/gui/KeyPress.h"
#include "tests/support/AccessibleControls.h"
#include "tests/support/HeldSender.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/ScreenReading.h"
#include "tests/support/ScreenTest.h"
#include "tests/support/WidgetSnapshot.h"
#include "tests/support/WidgetTree.h"

using namespace velmora;

namespace {

// Makes a 32-character id from one letter, so 'a' becomes "aaa…a" and a test can name an item by
// its letter alone.
std::string idOf(char letter) { return std::string(32, letter); }

// Ties a real store and model to a sender that holds each send until it is released. Tests fill
// the store first, then call reload() to read it without sending or attach() to begin sending, and
// show the view over the result.
class SendOutboxViewTest : public ScreenTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScreenTest::SetUp());
        store_ = SendOutboxStore::forAppGroup("velmora-outbox-view-test");
        ASSERT_TRUE(store_);
        // Clears what an interrupted run may have left in this group's folder; the tests count
        // rows and items exactly.
        store_->removeAll();
        model_ = std::make_unique<SendOutboxModel>(SendEnvironment(*store_, sender_));
    }

    // The order matters. The view refers to the model, so it goes first. Held sends are then
    // released, because their workers could not end otherwise, and the last round of the main loop
    // delivers their results while the model still exists. The store is emptied once nothing can
    // write to it any more.
    void TearDown() override {
        closeWindow();
        view_.reset();
        sender_->releaseAll();
        EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
        model_.reset();
        store_->removeAll();
    }

    // An item as the share tool saves it, then given `status`.
    void addItem(char letter, double savedAt, const std::string& filename, std::int64_t size,
                 SendDraft::Kind kind, const SendStatus& status, std::string destination = "https://box.example") {
        // The payload is always the same five bytes, whatever size is passed. The draft carries
        // the stated size by itself, so an item of 67'108'864 bytes needs no file that large.
        const auto payload = store_->scratchFile();
        ASSERT_TRUE(payload);
        std::ofstream(*payload) << "bytes";
        const auto draft = SendDraft::make(idOf(letter), std::move(destination), filename, size,
                                           std::string(64, '0'), kind, Date{savedAt});
        ASSERT_TRUE(store_->save(draft, *payload));
        // A newly saved item already has the status saved, so only other states have to be written
        // over it.
        if (status != SendStatus::saved()) {
            store_->setStatus(status, idOf(letter));
        }
    }

    // Needs the model to outlive the view, which holds on to it. The callback only counts, so
    // anything else that happens on closing is the view's own doing.
    void show(int height = SendOutboxView::idealHeight) {
        view_ = std::make_unique<SendOutboxView>(*model_, computer_, [this] { ++dones_; });
        ASSERT_TRUE(present(*view_, {.title = SendOutboxView::title, .width = SendOutboxView::idealWidth, .height = height}));
    }

    // Searches the current rows on every call and gives null when the item has none. Callers look
    // a row up again after a change instead of keeping the pointer, since removing an item takes
    // its row away.
    SendItemRow* rowOf(char letter) {
        for (auto* row : view_->rows()) {
            if (row->item().id() == idOf(letter)) return row;
        }
        return nullptr;
    }

    Computer computer_{*WebOrigin::parse("https://box.example"), "owner@example.com", Computer::Status::running};
    std::optional<SendOutboxStore> store_;
    std::shared_ptr<HeldSender> sender_ = std::make_shared<HeldSender>();
    // Declared after the store and sender and before the view, so that even without TearDown the
    // view would be destroyed first and the model before what it works with.
    std::unique_ptr<SendOutboxModel> model_;
    std::unique_ptr<SendOutboxView> view_;
    int dones_ = 0;
};

TEST_F(SendOutboxViewTest, AnEmptyOutboxShowsTheHostAndTheSentenceAndDoneCloses) {
    // reload() reads the store without attaching a computer; the host in the heading therefore
    // comes from the computer given to the view.
    model_->reload();
    model_->setPresented(true);
    show();

    EXPECT_EQ(labelText(*view_, "velmora-send-title"), "Send to my Computer");
    EXPECT_EQ(labelText(*view_, "velmora-send-host"), "box.example");
    EXPECT_TRUE(shows(*view_, "velmora-send-empty"));
    EXPECT_EQ(labelText(*view_, "velmora-send-empty"),
              "Nothing is waiting. Share a file, photo, link or text to Velmora from another app and it shows up "
              "here.");
    EXPECT_TRUE(view_->rows().empty());

    auto* done = dynamic_cast<Gtk::Button*>(findNamed(*view_, "velmora-send-done"));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->get_label(), "Done");
    done->activate();
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return dones_ == 1; }));
    // The test's callback does not touch the model, so the view itself must have marked the outbox
    // as no longer presented.
    EXPECT_FALSE(model_->isPresented());
}

TEST_F(SendOutboxViewTest, EscapeClosesTheOutboxAsDoneDoesWhereverTheFocusIs) {
    addItem('a', 1000, "a.txt", 10, SendDraft::Kind::file, SendStatus::failed(SendFailure::unsupported()));
    model_->reload();
    model_->setPresented(true);
    show();
    ASSERT_EQ(view_->rows().size(), 1u);
    // The focus in the row, not on "Done".
    ASSERT_TRUE(view_->rows().front()->child_focus(Gtk::DirectionType::TAB_FORWARD));
    ASSERT_NE(window_->get_focus(), nullptr);
    EXPECT_NE(window_->get_focus(), findNamed(*view_, "velmora-send-done"));
    ASSERT_TRUE(pressKey(*window_, GDK_KEY_Escape));
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return dones_ == 1; }));
    EXPECT_FALSE(model_->isPresented());
    // A key press handled both by the row and by the window would report a second end on this
    // round.
    MainLoopPump::runPending();
    EXPECT_EQ(dones_, 1);
}

TEST_F(SendOutboxViewTest, EachRowShowsItsStateAndOnlyTheActionsThatCanHelp) {
    // The saving times rise from 1000 to 1004, which fixes the order of the rows and makes 'a' the
    // oldest. Each item stands for a different state: waiting, being added, refused, already there
    // and received.
    addItem('a', 1000, "Quarterly report.pdf", 2'400'000, SendDraft::Kind::file, SendStatus::saved());
    addItem('b', 1001, "Beach.heic", 67'108'864, SendDraft::Kind::photo, SendStatus::importing());
    addItem('c', 1002, "Notes", 812, SendDraft::Kind::text,
            SendStatus::failed(SendFailure::refused("The file type is not allowed.")));
    addItem('d', 1003, "https://example.org/article", 40, SendDraft::Kind::link,
            SendStatus::failed(SendFailure::alreadyThere("th_7")));
    addItem('e', 1004, "Plan.md", 1500, SendDraft::Kind::file,
            SendStatus::received(SentThing{"th_8", std::string("Plan")}));
    // Attached before the view is shown, so the rows are built with a send already under way. The
    // held sender keeps it that way until releaseAll().
    model_->attach(computer_);
    // The oldest waiting item goes first and stays in flight.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return model_->sendingID() == idOf('a'); }));
    show();

    ASSERT_EQ(view_->rows().size(), 5u);
    struct Expected {
        char letter;
        std::string status;
        bool spinner, retry, remove;
    };
    // The flags follow from what could help. The item in flight has a spinner and no actions.
    // Those being added or refused can be retried or removed. One the computer already has can
    // only be removed, since sending it again would change nothing, and a received one needs
    // neither.
    const std::vector<Expected> expected{
        {'a', "Sending to box.example\u2026", true, false, false},
        {'b', "box.example has the file and is still adding it.", false, true, true},
        {'c', "Not sent. box.example said: The file type is not allowed. Still on this device.", false, true, true},
        {'d',
         "box.example was sent this again and did not add it: it already has the Thing th_7, most likely from the "
         "first time, and left it as it is. Look at it on your computer, then remove this. Still on this device.",
         false, false, true},
        {'e', "Received by box.example as Plan. It is a private Thing.", false, false, false},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(std::string(1, e.letter));
        // Checks the order by position, while the lines below find the row by its id; together
        // they show that the rows are in saving order.
        EXPECT_EQ(view_->rows()[i]->item().id(), idOf(e.letter));
        auto* row = rowOf(e.letter);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->get_name(), "velmora-send-item");
        EXPECT_EQ(labelText(*row, "velmora-send-status"), e.status);
        EXPECT_EQ(shows(*row, "velmora-send-progress"), e.spinner);
        EXPECT_EQ(shows(*row, "velmora-send-retry"), e.retry);
        EXPECT_EQ(shows(*row, "velmora-send-remove"), e.remove);
        // The list row a screen reader lands on says the item and its state.
        auto* listRow = row->get_parent();
        ASSERT_NE(listRow, nullptr);
        EXPECT_EQ(accessible::labelProperty(listRow->gobj()), row->item().draft.filename + ", " + e.status);
    }
    // The context menu's actions (and the Delete key's) act only where the
    // buttons are offered.
    for (char letter : {'a', 'b', 'c', 'd', 'e'}) {
        // Both actions are tried on every row, in this order, so each item meets retry while it
        // still exists. For 'b' and 'c' the retry only puts them back in line behind the held 'a',
        // and the removal then takes them away. For 'd' only the removal acts, and 'a' and 'e'
        // ignore both, which leaves two rows.
        rowOf(letter)->activate_action("send-item.retry");
        MainLoopPump::runPending();
        rowOf(letter)->activate_action("send-item.remove");
        MainLoopPump::runPending();
    }
    // Searching the whole view gives the labels of its first row, which is still 'a'. Sizes are in
    // decimal units: 2'400'000 divided by 1'000'000 is 2.4, where units of 1'048'576 would give
    // about 2.3.
    EXPECT_EQ(labelText(*view_, "velmora-send-filename"), "Quarterly report.pdf");
    EXPECT_EQ(labelText(*view_, "velmora-send-size"), "2.4 MB");
    std::vector<std::string> left;
    for (const auto& item : store_->items()) left.push_back(item.id());
    EXPECT_THAT(left, ::testing::ElementsAre(idOf('a'), idOf('e')));
    ASSERT_EQ(view_->rows().size(), 2u);
    EXPECT_EQ(rowOf('e')->item().status.kind(), SendStatus::Case::received);
    EXPECT_EQ(model_->sendingID(), idOf('a'));

    // The sent item comes back with its status; Done lets the received one go.
    sender_->releaseAll();
    // Waits for the whole run to end, not just for the item to leave flight, so that no later step
    // of the run changes the row while it is being checked.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !model_->sendingID() && !model_->isRunning(); }));
    auto* first = rowOf('a');
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(labelText(*first, "velmora-send-status"),
              "box.example did not answer. Still on this device. Velmora tries again when you open it.");
    // Updated in place, the row's name follows its state.
    EXPECT_EQ(accessible::labelProperty(first->get_parent()->gobj()),
              "Quarterly report.pdf, box.example did not answer. Still on this device. Velmora tries again when you "
              "open it.");
    EXPECT_TRUE(shows(*first, "velmora-send-retry"));
    EXPECT_FALSE(shows(*first, "velmora-send-progress"));
    // Closing drops only the received item. The unanswered one stays stored, so the two rows
    // become one.
    dynamic_cast<Gtk::Button*>(findNamed(*view_, "velmora-send-done"))->activate();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return dones_ == 1; }));
    ASSERT_EQ(view_->rows().size(), 1u);
    EXPECT_EQ(view_->rows()[0]->item().id(), idOf('a'));
}

// No computer is attached, so a retried item goes back to saved and stays there instead of being
// sent at once. The two failures differ on purpose: the unsupported one offers a retry, the
// damaged one only removal.
TEST_F(SendOutboxViewTest, TheRowButtonsRetryAndRemoveTheirOwnItem) {
    addItem('a', 1000, "a.txt", 10, SendDraft::Kind::file, SendStatus::failed(SendFailure::unsupported()));
    addItem('b', 1001, "b.txt", 10, SendDraft::Kind::file, SendStatus::failed(SendFailure::damaged()));
    model_->reload();
    show();
    ASSERT_EQ(view_->rows().size(), 2u);

    auto* retry = dynamic_cast<Gtk::Button*>(findNamed(*rowOf('a'), "velmora-send-retry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(retry->get_child())->get_text(), "Try again");
    retry->activate();
    // Looks the row up on every turn, because the change arrives through the main loop and may
    // come with a new row.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return rowOf('a')->item().status == SendStatus::saved(); }));
    EXPECT_EQ(labelText(*rowOf('a'), "velmora-send-status"), "Saved on this device. Not sent yet.");
    EXPECT_FALSE(shows(*rowOf('a'), "velmora-send-retry"));

    auto* remove = dynamic_cast<Gtk::Button*>(findNamed(*rowOf('b'), "velmora-send-remove"));
    ASSERT_NE(remove, nullptr);
    EXPECT_FALSE(shows(*rowOf('b'), "velmora-send-retry"));
    remove->activate();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return view_->rows().size() == 1; }));
    // The store is checked as well as the view, since a row that was merely hidden would leave its
    // item saved on the device.
    EXPECT_EQ(store_->items().size(), 1u);
    EXPECT_EQ(view_->rows()[0]->item().id(), idOf('a'));
}

// The sheet with items in several states reads in each appearance; the
// pictures are kept for a person to look at.
TEST_F(SendOutboxViewTest, TheSheetReadsInBothAppearances) {
    // The long name tests how a row copes with text wider than the sheet. Among the others, 'b'
    // waits behind the held 'a', 'c' and 'd' have failed and 'e' has been received, so one picture
    // covers them all.
    addItem('a', 1000, "Quarterly report with a rather long name that goes on and on, final version 3.pdf",
            2'400'000, SendDraft::Kind::file, SendStatus::saved());
    addItem('b', 1001, "Beach.heic", 67'108'864, SendDraft::Kind::photo, SendStatus::saved());
    addItem('c', 1002, "Notes", 812, SendDraft::Kind::text,
            SendStatus::failed(SendFailure::refused("The file type is not allowed.")));
    // Saved for another computer than the one attached, which is what its failure reports; its
    // destination differs from the default for that reason.
    addItem('d', 1003, "https://example.org/article", 40, SendDraft::Kind::link,
            SendStatus::failed(SendFailure::otherComputer()), "https://old.example");
    addItem('e', 1004, "Plan.md", 1500, SendDraft::Kind::file,
            SendStatus::received(SentThing{"th_8", std::string("Plan")}));
    model_->attach(computer_);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return model_->sendingID() == idOf('a'); }));
    // An explicit height replaces the ideal one here, to give the five rows and their longer texts
    // room in the picture.
    show(900);

    ASSERT_NO_FATAL_FAILURE(expectReadsInBothAppearances(*view_, "send-outbox", 10));
    // Comparing lists with empty, instead of testing a flag, makes a failure print the controls
    // concerned.
    EXPECT_THAT(accessible::unnamedControls(*view_), ::testing::IsEmpty());
    EXPECT_THAT(accessible::readsAsTypeName(*view_), ::testing::IsEmpty());
}

}  // namespace
