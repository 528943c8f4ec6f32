// The default exception report: an exception that escapes an event handler is shown, and the
// program goes on.
#pragma once

#include <functional>
#include <string>

namespace toolkit {

// Where reports go. Each report is written to standard error as "<application name>: <message>"
// at once, then handed to the sink where a test installed one, else queued for the presenter that
// the application object installs (a modal message box, see report_box.h). The presenter is
// called from the event loop, never inside the handler or timer tick that raised: a box runs an
// event loop of its own, in which other handlers run, and the one that raised must have returned
// before they do. Queued reports reach it in the order they came.
using ReportSink = std::function<void(const std::string& title, const std::string& message)>;
// Installs sink and gives back the one it replaces.
ReportSink SetReportSink(ReportSink sink);
// Installs the presenter of the reports that no sink takes, and what drops a report that waits
// in its own queue (withdraw, may be empty).
void SetReportPresenter(ReportSink presenter,
                        std::function<void(const std::string& message)> withdraw = {});
// Hands every queued report to the presenter now; the application object calls it once its event
// loop has ended, for the reports that its last events raised.
void ShowPendingReports();
// Drops the reports with this message that wait to be shown, in the queue or in the presenter's;
// for a failure that is over before its box came up. One already showing stays.
void WithdrawReport(const std::string& message);

// The message that the report gives for the exception in flight; call it from a catch block only.
std::string CurrentExceptionMessage();

// Reports the exception in flight; call it from a catch block only.
void ReportCurrentException() noexcept;

// Reports message as an exception that escaped a handler would be, for a step that goes on after
// what it reports (a sound that plays up to damage in its file).
void Report(const std::string& message) noexcept;

// Runs handler; an exception that escapes it ends the handler and is reported.
template <typename Handler> void Guard(Handler&& handler) noexcept {
    try {
        handler();
    } catch (...) {
        ReportCurrentException();
    }
}

} // namespace toolkit
