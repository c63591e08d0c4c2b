#pragma once

#include <span>
#include <string>
#include <vector>

namespace velmora {

// A program's arguments as GLib's option parser takes them: a writable
// argc/argv of its own, which the parser may rearrange while the caller's
// stay as they were.
class OptionArguments {
public:
    OptionArguments(const char* program, std::span<const char* const> arguments) : words_{program} {
        for (const char* argument : arguments) words_.emplace_back(argument != nullptr ? argument : "");
        for (auto& word : words_) pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
        count_ = static_cast<int>(words_.size());
        vector_ = pointers_.data();
    }
    OptionArguments(const OptionArguments&) = delete;
    OptionArguments& operator=(const OptionArguments&) = delete;

    int* count() { return &count_; }
    char*** vector() { return &vector_; }
    // What the parser left, the program's name first.
    int remainingCount() const { return count_; }
    const char* remaining(int index) const { return vector_[index]; }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
    int count_ = 0;
    char** vector_ = nullptr;
};

}  // namespace velmora
