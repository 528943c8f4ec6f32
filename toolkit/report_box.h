// The application's presenter of reports over message boxes.
#pragma once

#include <string>

namespace toolkit {

// Shows a report in a modal message box with title as its caption, a stop icon, one OK button and
// the message. A report that comes in while a box is open waits and is shown after it, in order;
// an exact repeat of one showing or waiting is dropped, at most a handful wait, and a failure that
// comes back within a few seconds of its box closing is not shown again until then.
void ShowReportBox(const std::string& title, const std::string& message);
// Drops the waiting reports with this message; the open box stays.
void WithdrawReportBox(const std::string& message);

} // namespace toolkit
