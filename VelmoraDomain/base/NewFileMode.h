#pragma once

#include <optional>

namespace velmora {

// The process's umask: whatever it started with, files and folders the
// process or its children create are private (umask 077). The umask it
// started with, the person's own, still decides the mode of a file they
// keep outside the program's folders.
struct NewFileMode {
    // umask 077 from now on, keeping the starting umask the first time.
    // Call first in main, before any thread or child process starts.
    static void restrict();
    // restrict() for code loaded after the program restricted the umask (the
    // application module, whose copy of this state starts empty):
    // `programsStartingUmask` is what the program's startingUmask() gave.
    static void restrictAs(unsigned programsStartingUmask);
    // The umask the process started with, once restricted.
    static std::optional<unsigned> startingUmask();
    // The mode the person's own umask gives a new file.
    static unsigned personsFileMode();
};

}  // namespace velmora
