// What the two windows' idle-device tests share: a window over the test double that offers the
// device pause, the reports it makes, the watch's ticks driven by hand, and where a call stands in
// the double's record.
#pragma once

#include "fake_openal/fake_control.h"
#include "openal/openal.h"
#include "toolkit/form.h"
#include "toolkit/report.h"
#include "toolkit_qt/test_application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace support {

using Lines = std::vector<std::string>;

// Where the first call starting with prefix stands in the log; the log's size when none does.
inline std::size_t At(const Lines& aLog, const std::string& aPrefix) {
    return std::find_if(aLog.begin(), aLog.end(),
                        [&](const std::string& call) { return call.rfind(aPrefix, 0) == 0; }) -
           aLog.begin();
}

// The fixture of a window class TWindow, whose AudioLibraryName it points at the double for the
// test; the test makes the window (fForm), which goes before the rest of the fixture.
template <typename TWindow> class TIdleWindowTest : public testing::Test {
protected:
    explicit TIdleWindowTest(const char* aProgram) {
        testapp::App(aProgram);
        fPreviousSink =
            toolkit::SetReportSink([this](const std::string&, const std::string& message) {
                fReports.push_back(message);
            });
        fDouble.Reset();
        fDouble.SetExtensions("ALC_SOFT_pause_device");
        TWindow::AudioLibraryName = fake::FullLibrary;
    }
    ~TIdleWindowTest() override {
        fForm.reset();
        toolkit::SetReportSink(fPreviousSink);
        TWindow::AudioLibraryName = openal::LibraryFileName;
    }

    // Watch ticks, as the timer delivers them.
    void Watch(int aTicks) {
        for (int i = 0; i < aTicks; ++i) {
            toolkit::Guard([this] { fForm->Device().Watch(); });
        }
    }

    fake::TDouble fDouble{fake::FullLibrary};
    Lines fReports;
    toolkit::ReportSink fPreviousSink;
    toolkit::FormPtr<TWindow> fForm;
};

} // namespace support
