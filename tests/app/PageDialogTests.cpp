/*
 * Checks how a question from a web page becomes a dialog and how its result gets back to the page.
 * The first tests need no window: they build dialog and file panel values, then turn a button
 * press plus typed text or chosen files into an optional answer. The later ones list questions
 * with a real coordinator through PendingPageAnswer and collect what reaches the callback.
 * Throughout, an absent answer means cancelled, while an empty text is a real answer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoraApp/webview/core/OpenPanelRequest.h"
#include "VelmoraApp/webview/core/OwnerWebViewCoordinator.h"
#include "VelmoraApp/webview/core/PageDialog.h"
#include "VelmoraApp/webview/core/PendingPageAnswer.h"

using namespace velmora;
using testing::ElementsAre;

namespace {

// Null gives an absent address, which lets a test ask on behalf of no page at all. Any other text
// has to parse, since the result is unwrapped without a check.
std::optional<Url> address(const char* text) {
    if (text == nullptr) return std::nullopt;
    return Url::parse(text).value();
}

TEST(PageDialogTest, TitleIsTheHostWithItsPortUnlessTheWebsUsualOne) {
    struct Case {
        const char* page;
        const char* title;
    };
    // Only host and port reach the title, so path and query are dropped and the host comes out in
    // lower case. For example, port 8443 stays but 443 goes. An address without a host, such as
    // about:blank, gives the same empty title as no page.
    const Case cases[] = {
        {"https://computer.example/x?y", "computer.example"},
        {"https://computer.example:8443/", "computer.example:8443"},
        {"http://Thing.Computer.Example:8080/a", "thing.computer.example:8080"},
        {"https://computer.example:443/", "computer.example"},
        {"http://computer.example:80/", "computer.example"},
        // A security origin drops 80 and 443 whatever the scheme.
        {"http://computer.example:443/", "computer.example"},
        {"https://computer.example:80/", "computer.example"},
        {"https://127.0.0.1:9000/", "127.0.0.1:9000"},
        {"https://[::1]:8443/", "[::1]:8443"},
        {"about:blank", ""},
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PageDialog::title(address(c.page)), c.title) << (c.page ? c.page : "no page");
    }
}

TEST(PageDialogTest, EachKindShowsItsButtonsAndAnswers) {
    const auto page = address("https://computer.example:8443/pages/a");
    const auto alert = PageDialog::alert(page, "<b>Saved</b>");
    EXPECT_EQ(alert.title(), "computer.example:8443");
    EXPECT_EQ(alert.message(), "<b>Saved</b>");  // shown as it is, not as markup
    EXPECT_THAT(alert.buttons(), ElementsAre("OK"));
    EXPECT_FALSE(alert.hasField());
    // An alert has no field, so the text passed in is dropped and OK gives the empty text. Closing
    // it without OK gives no answer.
    EXPECT_EQ(alert.answer(true, "ignored"), std::string());
    EXPECT_EQ(alert.answer(false, ""), std::nullopt);

    const auto confirm = PageDialog::confirm(page, "Delete it?");
    EXPECT_THAT(confirm.buttons(), ElementsAre("OK", "Cancel"));
    // A confirm carries its yes or no in whether an answer is present: OK with empty text still
    // counts as confirmed.
    EXPECT_TRUE(PageDialog::confirmed(confirm.answer(true, "")));
    EXPECT_FALSE(PageDialog::confirmed(confirm.answer(false, "")));
    EXPECT_FALSE(PageDialog::confirmed(PageDialog::cancelled()));

    const auto prompt = PageDialog::prompt(page, "Name?", "first");
    EXPECT_THAT(prompt.buttons(), ElementsAre("OK", "Cancel"));
    EXPECT_TRUE(prompt.hasField());
    EXPECT_EQ(prompt.defaultText(), "first");
    EXPECT_EQ(prompt.answer(true, "typed"), "typed");
    // "OK" on an empty field answers the empty text, not absence.
    EXPECT_EQ(prompt.answer(true, ""), std::string());
    EXPECT_EQ(prompt.answer(false, "typed"), std::nullopt);
    EXPECT_EQ(PageDialog::prompt(page, "Name?", std::nullopt).defaultText(), "");
}

TEST(OpenPanelRequestTest, AnswersChosenFilesOrNone) {
    const OpenPanelRequest single(false);
    const OpenPanelRequest several(true);
    EXPECT_FALSE(OpenPanelRequest::choosesDirectories);
    // A single-file panel keeps just the first path when it is handed more than one.
    EXPECT_EQ(single.answer(true, {"/a", "/b"}), std::vector<std::filesystem::path>{"/a"});
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(several.answer(true, {"/a", "/b"}), (std::vector<std::filesystem::path>{"/a", "/b"}));
    EXPECT_EQ(several.answer(false, {"/a"}), std::nullopt);
    // Accepting with nothing chosen counts as cancelling, so an empty list is never the answer
    // here.
    EXPECT_EQ(several.answer(true, {}), std::nullopt);
}

// Questions listed with a real coordinator, closed the way the view closes them.
class PendingPageAnswerTest : public testing::Test {
protected:
    using Pending = PendingPageAnswer<PageDialog::Answer>;

    // Each delivery appends to the vector, so its length shows how often the callback ran as well
    // as what it got. The callback holds a reference, so the vector must still exist when the
    // answer comes.
    std::shared_ptr<Pending> ask(std::vector<PageDialog::Answer>& answers) {
        return Pending::start(coordinator, PageDialog::cancelled(),
                              [&answers](PageDialog::Answer answer) { answers.push_back(std::move(answer)); });
    }

    // Must stay declared before the coordinator, which is built from it: members are constructed
    // in declaration order.
    OwnerWebViewFields fields{
        HomeDocument::page(Url::parse("https://computer.example:8443/").value()),
        WebNavigationPolicy(WebOrigin::parse("https://computer.example:8443").value(), std::nullopt),
        WebSessionOpener(nullptr)};
    OwnerWebViewCoordinator coordinator{fields, {}};
};

TEST_F(PendingPageAnswerTest, ClosingDismissesAndCancelsEachWaitingQuestionOnce) {
    std::vector<PageDialog::Answer> first, second;
    std::vector<std::string> events;
    auto one = ask(first);
    auto two = ask(second);
    one->setDismiss([&] { events.push_back("dismiss one"); });
    two->setDismiss([&] { events.push_back("dismiss two"); });

    // Closing runs the dismissals in the order the questions were asked, and each callback then
    // holds one cancelled answer.
    coordinator.closeDialogs();
    EXPECT_THAT(events, ElementsAre("dismiss one", "dismiss two"));
    EXPECT_THAT(first, ElementsAre(std::nullopt));
    EXPECT_THAT(second, ElementsAre(std::nullopt));

    // The window's own answer, arriving later, is dropped.
    one->answer("late");
    // A second close finds nothing left to do, so the events stay at two and the first question
    // keeps its single answer.
    coordinator.closeDialogs();
    EXPECT_THAT(first, ElementsAre(std::nullopt));
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(PendingPageAnswerTest, AnAnsweredQuestionLeavesTheListAndTheOthersWaiting) {
    std::vector<PageDialog::Answer> first, second;
    int dismissed = 0;
    auto one = ask(first);
    auto two = ask(second);
    one->setDismiss([&] { ++dismissed; });
    two->setDismiss([&] { ++dismissed; });

    one->answer("typed");
    EXPECT_FALSE(one->isWaiting());
    EXPECT_TRUE(two->isWaiting());
    // A dismissal set after the answer must not list the question again.
    one->setDismiss([&] { dismissed += 100; });

    one.reset();
    two.reset();  // the coordinator's entry keeps the waiting one alive
    coordinator.closeDialogs();
    // The one dismissal is that of the second question. Had answering also dismissed the first,
    // the count would be 2; had the late dismissal run, it would be at least 101.
    EXPECT_EQ(dismissed, 1);
    EXPECT_THAT(first, ElementsAre("typed"));
    EXPECT_THAT(second, ElementsAre(std::nullopt));
}

TEST_F(PendingPageAnswerTest, TheViewGoingAnswersTheOpenPanelWithNone) {
    std::vector<OpenPanelRequest::Answer> answers;
    auto panel = PendingPageAnswer<OpenPanelRequest::Answer>::start(
        coordinator, OpenPanelRequest::cancelled(),
        [&answers](OpenPanelRequest::Answer answer) { answers.push_back(std::move(answer)); });
    // Dismantling the coordinator settles waiting questions too, without a call to closeDialogs
    // first. The same template serves here with a list of paths as its answer type.
    coordinator.dismantle();
    EXPECT_THAT(answers, ElementsAre(std::nullopt));
}

}  // namespace
