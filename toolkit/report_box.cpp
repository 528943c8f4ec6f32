// The application's presenter of reports: one modal message box at a time, the reports that come
// in meanwhile shown after it.
#include "report_box.h"

#include <QMessageBox>
#include <algorithm>
#include <chrono>
#include <deque>
#include <utility>
#include <vector>

namespace toolkit {
namespace {

using Clock = std::chrono::steady_clock;

// A failure that comes back at once after its box was closed, as one that repeats on every tick
// of a timer does, waits this long before it is shown again, so that the user has the window
// between two boxes to stop what fails or to close it.
constexpr auto RepeatQuietTime = std::chrono::seconds(3);

// Reports that wait for the open box to close. Beyond this many, newer ones are dropped without a
// word in any box (each is on standard error already), so that a burst of failures cannot line
// up boxes without end.
constexpr std::size_t MaxWaiting = 5;

struct TPendingReport {
    std::string title, message;
};

// The boxes of the process: the box runs its own event loop, in which more reports can come in.
struct TBoxes {
    bool showing = false;
    std::string shown;                  // the open box's message
    std::deque<TPendingReport> waiting; // oldest first
    // The messages of the boxes closed less than RepeatQuietTime ago, and when each closed.
    std::vector<std::pair<std::string, Clock::time_point>> closed;

    bool InQuietTime(const std::string& message) {
        const auto now = Clock::now();
        std::erase_if(closed, [&](const auto& box) { return now - box.second >= RepeatQuietTime; });
        return std::any_of(closed.begin(), closed.end(),
                           [&](const auto& box) { return box.first == message; });
    }

    void Queue(TPendingReport report) {
        // An exact repeat of the open box or of one waiting adds nothing.
        if (report.message == shown || waiting.size() >= MaxWaiting ||
            std::any_of(waiting.begin(), waiting.end(),
                        [&](const TPendingReport& w) { return w.message == report.message; })) {
            return;
        }
        waiting.push_back(std::move(report));
    }

    void Show(const TPendingReport& report) {
        shown = report.message;
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(report.title),
                        QString::fromStdString(report.message), QMessageBox::Ok);
        box.exec();
        shown.clear();
        std::erase_if(closed, [&](const auto& old) { return old.first == report.message; });
        closed.emplace_back(report.message, Clock::now());
    }
};

TBoxes& Boxes() {
    static TBoxes boxes;
    return boxes;
}

} // namespace

void WithdrawReportBox(const std::string& message) {
    std::erase_if(Boxes().waiting,
                  [&](const TPendingReport& report) { return report.message == message; });
}

void ShowReportBox(const std::string& title, const std::string& message) {
    TBoxes& boxes = Boxes();
    if (boxes.showing) {
        boxes.Queue({title, message});
        return;
    }
    // Shows this report and then each one that came in meanwhile, one box at a time, in the order
    // they came.
    struct TShowing {
        TBoxes& boxes;
        explicit TShowing(TBoxes& b) : boxes(b) { boxes.showing = true; }
        ~TShowing() {
            boxes.showing = false;
            boxes.shown.clear();
        }
    } showing(boxes);
    TPendingReport next{title, message};
    for (;;) {
        if (!boxes.InQuietTime(next.message)) {
            boxes.Show(next);
        }
        if (boxes.waiting.empty()) {
            break;
        }
        next = std::move(boxes.waiting.front());
        boxes.waiting.pop_front();
    }
}

} // namespace toolkit
