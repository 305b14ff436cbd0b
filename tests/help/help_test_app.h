// The one QApplication the Help tests' widgets need. It is made before the
// first test and destroyed after the last, while Qt's own globals still live
// (a function-local static would outlive them and crash at exit).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

class HelpTestApp : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "help_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

inline testing::Environment* const help_test_app = testing::AddGlobalTestEnvironment(new HelpTestApp);
