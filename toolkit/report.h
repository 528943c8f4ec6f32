// The default exception report: an exception that escapes an event handler is shown, and the
// program goes on.
#pragma once

#include <functional>
#include <string>

namespace toolkit {

// Where reports go. Each report is written to standard error as "<application name>: <message>",
// then handed to the sink where a test installed one, else to the presenter that the application
// object installs (a modal message box, see report_box.h).
using ReportSink = std::function<void(const std::string& title, const std::string& message)>;
// Installs sink and gives back the one it replaces.
ReportSink SetReportSink(ReportSink sink);
// Installs the presenter of the reports that no sink takes.
void SetReportPresenter(ReportSink presenter);

// The message that the report gives for the exception in flight; call it from a catch block only.
std::string CurrentExceptionMessage();

// Reports the exception in flight; call it from a catch block only.
void ReportCurrentException() noexcept;

// Runs handler; an exception that escapes it ends the handler and is reported.
template <typename Handler> void Guard(Handler&& handler) noexcept {
    try {
        handler();
    } catch (...) {
        ReportCurrentException();
    }
}

} // namespace toolkit
