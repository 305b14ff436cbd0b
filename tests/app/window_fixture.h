// One application object for a widget test program: TApplication, so that
// the default error report is in force, on whatever platform CTest chose.
#pragma once

#include "app/application.h"

inline TApplication& Test_Application() {
    static int argc = 1;
    static char name[] = "larchfield-test";
    static char* argv[] = {name, nullptr};
    static TApplication* app = [] {
        auto* a = new TApplication(argc, argv);  // outlives every widget
        a->setQuitOnLastWindowClosed(false);
        return a;
    }();
    return *app;
}
