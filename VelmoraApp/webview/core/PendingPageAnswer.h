#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "VelmoraApp/webview/core/OwnerWebViewCoordinator.h"

namespace velmora {

// A page's question (a dialog or the open panel) waiting for its answer.
// It is listed with the view's coordinator from its start until its first
// answer, so that the view can close it; whichever answer comes first goes
// to the page, later ones are dropped. Main thread only.
template <class Answer>
class PendingPageAnswer : public std::enable_shared_from_this<PendingPageAnswer<Answer>> {
public:
    // Lists the question with `coordinator`, whose closing of its dialogs
    // answers `cancelAnswer`. `deliver` gets the answer, once.
    static std::shared_ptr<PendingPageAnswer> start(OwnerWebViewCoordinator& coordinator, Answer cancelAnswer,
                                                    std::function<void(Answer)> deliver) {
        std::shared_ptr<PendingPageAnswer> made(
            new PendingPageAnswer(coordinator, std::move(cancelAnswer), std::move(deliver)));
        made->list(nullptr);
        return made;
    }

    // What takes the question's window off the screen when the view closes
    // it; nothing happens once it has been answered.
    void setDismiss(std::function<void()> dismiss) {
        if (isWaiting()) {
            list(std::move(dismiss));
        }
    }

    void answer(Answer answer) {
        if (!deliver_) {
            return;
        }
        // The coordinator's entry may be the last owner of this question.
        const auto keep = this->shared_from_this();
        auto deliver = std::exchange(deliver_, nullptr);
        coordinator_.removeDialog(id_);
        deliver(std::move(answer));
    }

    bool isWaiting() const { return static_cast<bool>(deliver_); }

private:
    PendingPageAnswer(OwnerWebViewCoordinator& coordinator, Answer cancelAnswer, std::function<void(Answer)> deliver)
        : coordinator_(coordinator),
          id_(nextId_.fetch_add(1) + 1),
          cancelAnswer_(std::move(cancelAnswer)),
          deliver_(std::move(deliver)) {}

    void list(std::function<void()> dismiss) {
        // The coordinator's entry keeps the question alive until it is answered.
        coordinator_.addDialog(id_, std::move(dismiss),
                               [self = this->shared_from_this()] { self->answer(self->cancelAnswer_); });
    }

    static inline std::atomic<std::uint64_t> nextId_{0};

    OwnerWebViewCoordinator& coordinator_;
    std::uint64_t id_;
    Answer cancelAnswer_;
    std::function<void(Answer)> deliver_;
};

}  // namespace velmora
