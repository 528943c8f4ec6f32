// The exception report: standard error, then the sink that a test installs or the queue of the
// presenter that the application object installs.
#include "report.h"

#include "exception.h"

#include <QCoreApplication>
#include <cstdio>
#include <deque>
#include <new>
#include <utility>

namespace toolkit {
namespace {

ReportSink& Sink() {
    static ReportSink sink;
    return sink;
}

ReportSink& Presenter() {
    static ReportSink presenter;
    return presenter;
}

std::function<void(const std::string&)>& Withdrawer() {
    static std::function<void(const std::string&)> withdraw;
    return withdraw;
}

struct TQueued {
    std::string title, message;
};

// The reports raised since the event loop last handed them to the presenter, oldest first.
struct TQueue {
    std::deque<TQueued> reports;
    bool posted = false; // a call of ShowPendingReports is on its way through the event loop
};

TQueue& Queue() {
    static TQueue queue;
    return queue;
}

void Present(std::string title, std::string message) {
    TQueue& queue = Queue();
    queue.reports.push_back({std::move(title), std::move(message)});
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        ShowPendingReports();
        return;
    }
    if (!queue.posted) {
        queue.posted = true;
        QMetaObject::invokeMethod(
            application, [] { ShowPendingReports(); }, Qt::QueuedConnection);
    }
}

// One line on standard error, "<title>: <message>", written in one piece.
void WriteToStandardError(const std::string& title, const std::string& message) {
    const std::string line = title + ": " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace

ReportSink SetReportSink(ReportSink sink) {
    std::swap(Sink(), sink);
    return sink;
}

void SetReportPresenter(ReportSink presenter, std::function<void(const std::string&)> withdraw) {
    Presenter() = std::move(presenter);
    Withdrawer() = std::move(withdraw);
    if (!Presenter()) {
        Queue().reports.clear();
    }
}

void ShowPendingReports() {
    TQueue& queue = Queue();
    queue.posted = false;
    // One at a time off the front: a presenter's own event loop may run this again, for reports
    // that came in meanwhile, and those stand behind the ones already here.
    while (!queue.reports.empty()) {
        TQueued report = std::move(queue.reports.front());
        queue.reports.pop_front();
        try {
            if (Presenter()) {
                Presenter()(report.title, report.message);
            }
        } catch (...) {
            // A box that cannot be shown (no memory for it) is dropped; its report is on
            // standard error already.
        }
    }
}

void WithdrawReport(const std::string& message) {
    std::erase_if(Queue().reports,
                  [&](const TQueued& report) { return report.message == message; });
    if (Withdrawer()) {
        Withdrawer()(message);
    }
}

std::string CurrentExceptionMessage() {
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

void ReportCurrentException() noexcept {
    try {
        Report(CurrentExceptionMessage());
    } catch (...) {
        // A report that cannot be made (no memory for its text) is dropped.
    }
}

void Report(const std::string& message) noexcept {
    try {
        const std::string title = QCoreApplication::applicationName().toStdString();
        WriteToStandardError(title, message);
        if (Sink()) {
            Sink()(title, message);
        } else if (Presenter()) {
            Present(title, message);
        }
    } catch (...) {
        // A report that cannot be made (no memory for its text) is dropped.
    }
}

} // namespace toolkit
