// The one application object of a test program, made on first use and freed before the program
// exits, while Qt's own lazily made state still exists.
#pragma once

#include "toolkit/application.h"

#include <gtest/gtest.h>

#include <memory>

namespace testapp {

inline std::unique_ptr<toolkit::TApplication>& Instance() {
    static std::unique_ptr<toolkit::TApplication> app;
    return app;
}

class Environment : public testing::Environment {
public:
    void TearDown() override { Instance().reset(); }
};

inline testing::Environment* const Registered = testing::AddGlobalTestEnvironment(new Environment);

// The application, named name; on the offscreen platform unless the environment chooses another.
inline toolkit::TApplication& App(const char* name) {
    if (!Instance()) {
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(name), nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        Instance() = std::make_unique<toolkit::TApplication>(argc, argv);
    }
    return *Instance();
}

} // namespace testapp
