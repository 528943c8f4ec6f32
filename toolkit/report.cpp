// The default exception report, over a message box.
#include "report.h"

#include "exception.h"

#include <QCoreApplication>
#include <QMessageBox>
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

void ShowMessageBox(const std::string& title, const std::string& message) {
    // The box runs its own event loop, so a timer whose every tick fails would open a box per
    // tick; while one is open, the reports that come in are not shown.
    static bool showing = false;
    if (showing) {
        return;
    }
    showing = true;
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title),
                    QString::fromStdString(message), QMessageBox::Ok);
    box.exec();
    showing = false;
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
