// The default exception report: an exception that escapes an event handler is shown, and the
// program goes on.
#pragma once

#include <functional>
#include <string>

namespace toolkit {

// Where reports go. Empty: a modal message box with the application's title as caption, a stop
// icon, one OK button and the message; a report that comes in while a box is open is shown after
// it. Tests route reports to a recorder instead. Either way each report is also written to
// standard error as "<application name>: <message>".
using ReportSink = std::function<void(const std::string& title, const std::string& message)>;
// Installs sink and gives back the one it replaces.
ReportSink SetReportSink(ReportSink sink);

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
