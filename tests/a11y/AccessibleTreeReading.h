#pragma once

#include <optional>
#include <string>

#include <gio/gio.h>

namespace velmora::a11ytest {

// A screen reader of this test process in a process of its own (the
// velmora-accessible-tree-reader program). Each question pumps this
// process's main loop until the answer comes, so GTK answers the reader's
// calls as the application's loop would; every wait is bounded.
class AccessibleTreeReader {
public:
    AccessibleTreeReader();
    ~AccessibleTreeReader();
    AccessibleTreeReader(const AccessibleTreeReader&) = delete;
    AccessibleTreeReader& operator=(const AccessibleTreeReader&) = delete;

    // Whether the reader runs and found this process on the desktop.
    bool found() const { return found_; }
    // Reads every object of the application; how many it read, or none
    // when the reader gave no answer.
    std::optional<int> walk();
    // `times` walks in a row; whether each read at least one window.
    bool walkRepeatedly(int times);
    // Counts the application's windows now, to ask for them later.
    std::optional<int> count();
    // Asks for each window counted last, and reads it.
    std::optional<int> readCountedWindows();
    // From now on the reader asks without pause, from threads of its own,
    // for the last window counted, until release(); whether the first of
    // those questions was answered.
    bool press();
    // Stops that; how many of those questions were answered.
    std::optional<int> release();
    // What has the keyboard focus, as a screen reader announces it: "<role>
    // <selected|unselected> <name>", or "none"; nothing when the reader gave
    // no answer.
    std::optional<std::string> focused();

private:
    std::optional<std::string> ask(const std::string& command);
    static std::optional<int> number(const std::optional<std::string>& answer, const std::string& word);

    GSubprocess* process_ = nullptr;
    GDataInputStream* answers_ = nullptr;
    bool found_ = false;
};

}  // namespace velmora::a11ytest
