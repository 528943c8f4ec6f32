// The exception report: standard error, then the sink that a test installs or the presenter that
// the application object installs.
#include "report.h"

#include "exception.h"

#include <QCoreApplication>
#include <cstdio>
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

void SetReportPresenter(ReportSink presenter) {
    Presenter() = std::move(presenter);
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
        const std::string message = CurrentExceptionMessage();
        const std::string title = QCoreApplication::applicationName().toStdString();
        WriteToStandardError(title, message);
        if (Sink()) {
            Sink()(title, message);
        } else if (Presenter()) {
            Presenter()(title, message);
        }
    } catch (...) {
        // A report that cannot be made (no memory for its text) is dropped.
    }
}

} // namespace toolkit
