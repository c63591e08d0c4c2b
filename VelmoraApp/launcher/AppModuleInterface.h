#pragma once

// What the velmora program and its application module (libvelmora-app.so)
// hand each other: one C entry, looked up by name after loading.

#include <gtk/gtk.h>

extern "C" {

// The running GTK application, registered as the primary instance, and its
// main window, already presented. The module takes the window over.
struct VelmoraAppModuleStart {
    GtkApplication* application;
    GtkApplicationWindow* window;
    const char* infoJson;    // the launch configuration as read, a JSON object
    unsigned startingUmask;  // the umask the program started with, the person's
};

// What the program calls once the application's loop has ended.
struct VelmoraAppModuleRunning {
    void* state;
    void (*finish)(void* state);
};

// Builds everything else into the application and its window, on the main
// thread. 0 when it runs; the program then calls `running->finish` after
// its loop. Anything else: the application could not start.
typedef int (*VelmoraAppModuleEntry)(const VelmoraAppModuleStart* start, VelmoraAppModuleRunning* running);

}  // extern "C"
