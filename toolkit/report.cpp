// The default exception report, over a message box.
#include "report.h"

#include "exception.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <chrono>
#include <new>

namespace toolkit {
namespace {

ReportSink& Sink() {
    static ReportSink sink;
    return sink;
}

std::string CurrentMessage() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown exception";
    }
}

// A failure that comes back at once after its box was closed, as one that repeats on every tick
// of a timer does, waits this long before it is shown again, so that the user has the window
// between two boxes to stop what fails or to close it.
constexpr auto RepeatQuietTime = std::chrono::seconds(3);

void ShowMessageBox(const std::string& title, const std::string& message) {
    // The box runs its own event loop, so a timer whose every tick fails would open a box per
    // tick; while one is open, the reports that come in are not shown.
    static bool showing = false;
    static std::string lastMessage;
    static std::chrono::steady_clock::time_point lastClosed;
    if (showing) {
        return;
    }
    if (message == lastMessage && std::chrono::steady_clock::now() - lastClosed < RepeatQuietTime) {
        return;
    }
    showing = true;
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title),
                    QString::fromStdString(message), QMessageBox::Ok);
    box.exec();
    showing = false;
    lastMessage = message;
    lastClosed = std::chrono::steady_clock::now();
}

} // namespace

ReportSink SetReportSink(ReportSink sink) {
    std::swap(Sink(), sink);
    return sink;
}

void ReportCurrentException() noexcept {
    try {
        const std::string message = CurrentMessage();
        const std::string title = QCoreApplication::applicationName().toStdString();
        if (Sink()) {
            Sink()(title, message);
        } else {
            ShowMessageBox(title, message);
        }
    } catch (...) {
        // A report that cannot be made (no memory for its text) is dropped.
    }
}

} // namespace toolkit
