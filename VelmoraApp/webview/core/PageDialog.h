#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoraDomain/base/Url.h"

namespace velmora {

// A page's alert, confirmation or prompt: what its dialog shows and what it
// answers. The page's texts are plain text, never markup.
class PageDialog {
public:
    enum class Kind { alert, confirm, prompt };

    // Present when the owner pressed "OK" (the field's text for a prompt, the
    // empty text otherwise), absent otherwise.
    using Answer = std::optional<std::string>;

    static constexpr std::string_view okButton = "OK";
    static constexpr std::string_view cancelButton = "Cancel";

    // `page` is the address of the page whose script asked; it gives the title.
    static PageDialog alert(const std::optional<Url>& page, std::string message);
    static PageDialog confirm(const std::optional<Url>& page, std::string message);
    // An absent default text is the empty text.
    static PageDialog prompt(const std::optional<Url>& page, std::string message,
                             std::optional<std::string> defaultText);

    // The page's host, with ":" and the port unless the port is 0, 80 or 443;
    // the empty text for an address without a host.
    static std::string title(const std::optional<Url>& page);

    // What the view's closing of its dialogs answers.
    static Answer cancelled() { return std::nullopt; }
    // What a confirmation tells the page.
    static bool confirmed(const Answer& answer) { return answer.has_value(); }

    Kind kind() const { return kind_; }
    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    // The prompt field's first text; empty for the other kinds.
    const std::string& defaultText() const { return defaultText_; }

    // "OK", then "Cancel" for a confirmation and a prompt.
    std::vector<std::string_view> buttons() const;
    bool hasField() const { return kind_ == Kind::prompt; }

    // The answer of a dialog that ended with "OK" (`accepted`) or any other
    // way; `fieldText` is what the prompt field holds.
    Answer answer(bool accepted, std::string_view fieldText) const;

private:
    PageDialog(Kind kind, const std::optional<Url>& page, std::string message, std::string defaultText)
        : kind_(kind), title_(title(page)), message_(std::move(message)), defaultText_(std::move(defaultText)) {}

    Kind kind_;
    std::string title_;
    std::string message_;
    std::string defaultText_;
};

}  // namespace velmora
