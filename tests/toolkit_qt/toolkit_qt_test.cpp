// The toolkit layer over Qt on the offscreen platform: windows' create and destroy events, the
// application object, timers and the default exception report.
#include "support/event_loop.h"
#include "toolkit/application.h"
#include "toolkit/exception.h"
#include "toolkit/form.h"
#include "toolkit/report.h"
#include "toolkit/timer.h"
#include "toolkit_qt/test_application.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

toolkit::TApplication& App() {
    return testapp::App("toolkit_qt_tests");
}

using support::RunUntil;

// A window with one button and one slider whose handlers fail on request, and a record of what
// its events saw.
class TTestForm : public toolkit::TForm {
public:
    static inline bool FailCreate = false;
    static inline bool FailDestroy = false;
    static inline std::vector<std::string>* Events = nullptr;

    TTestForm() {
        fButton = new QPushButton("Go", this);
        fSlider = new QSlider(Qt::Horizontal, this);
        fSlider->setRange(0, 10);
        fSlider->setValue(5);
        toolkit::Connect(fButton, &QPushButton::clicked, this, [this](QObject* Sender) {
            Record(Sender == fButton ? "click from button" : "click from elsewhere");
            throw toolkit::Exception("click failed");
        });
        toolkit::Connect(fSlider, &QSlider::valueChanged, this, [this](QObject*) {
            Record("change to " + std::to_string(fSlider->value()));
            throw toolkit::Exception::CreateFmt("change failed at %s",
                                                {std::to_string(fSlider->value())});
        });
    }

    QPushButton* fButton;
    QSlider* fSlider;

protected:
    void FormCreate(QObject* Sender) override {
        Record(std::string("create, ") + (isVisible() ? "shown" : "hidden") + ", slider at " +
               std::to_string(fSlider->value()) + (Sender == this ? "" : ", wrong sender"));
        if (FailCreate) {
            throw toolkit::Exception("create failed");
        }
    }
    void FormDestroy(QObject*) override {
        Record(std::string("destroy, ") + (isVisible() ? "shown" : "hidden") + ", " +
               (findChild<QPushButton*>() == fButton ? "button there" : "button gone"));
        if (FailDestroy) {
            throw std::runtime_error("destroy failed");
        }
    }

private:
    void Record(const std::string& event) {
        if (Events != nullptr) {
            Events->push_back(event);
        }
    }
};

class Toolkit : public testing::Test {
protected:
    Toolkit() {
        App();
        TTestForm::FailCreate = false;
        TTestForm::FailDestroy = false;
        TTestForm::Events = &fEvents;
        fPreviousSink =
            toolkit::SetReportSink([this](const std::string& title, const std::string& message) {
                fReports.emplace_back(title, message);
            });
    }
    ~Toolkit() override {
        toolkit::SetReportSink(fPreviousSink);
        TTestForm::Events = nullptr;
    }

    std::pair<std::string, std::string> Report(const std::string& message) const {
        return {"toolkit_qt_tests", message};
    }

    std::vector<std::string> fEvents;
    std::vector<std::pair<std::string, std::string>> fReports;

private:
    toolkit::ReportSink fPreviousSink;
};

TEST_F(Toolkit, CreateRunsHiddenAfterSettingsAndDestroyRunsOnceWithControls) {
    auto form = toolkit::NewForm<TTestForm>();
    EXPECT_FALSE(form->isVisible());
    form->show();
    form->RunDestroyEvent();
    form.reset();
    EXPECT_EQ(fEvents, (std::vector<std::string>{"create, hidden, slider at 5",
                                                 "destroy, shown, button there"}));
    EXPECT_TRUE(fReports.empty());
}

TEST_F(Toolkit, FreeingAWindowHidesItBeforeItsDestroyEvent) {
    auto form = toolkit::NewForm<TTestForm>();
    form->show();
    form.reset();
    EXPECT_EQ(fEvents.back(), "destroy, hidden, button there");
}

TEST_F(Toolkit, FailureInEachKindOfHandlerIsReportedAndTheProgramGoesOn) {
    TTestForm::FailCreate = true;
    TTestForm::FailDestroy = true;
    auto form = toolkit::NewForm<TTestForm>();
    ASSERT_TRUE(form);
    form->show();
    form->fButton->click();
    form->fButton->click();
    form->fSlider->setValue(7);
    toolkit::TTimer timer;
    timer.SetInterval(5);
    int ticks = 0;
    timer.SetOnTimer([&](toolkit::TTimer* Sender) {
        if (Sender == &timer && ++ticks <= 2) {
            throw toolkit::Exception("tick failed");
        }
    });
    EXPECT_TRUE(RunUntil([&] { return ticks >= 3; })) << "ticks go on after failures";
    EXPECT_TRUE(timer.IsRunning());
    timer.SetEnabled(false);
    form.reset();
    EXPECT_EQ(fReports, (std::vector<std::pair<std::string, std::string>>{
                            Report("create failed"), Report("click failed"), Report("click failed"),
                            Report("change failed at 7"), Report("tick failed"),
                            Report("tick failed"), Report("destroy failed")}));
    EXPECT_EQ(fEvents[1], "click from button");
    EXPECT_EQ(fEvents[3], "change to 7");
}

// A widget whose own event handling throws, as an overridden event handler might.
class TThrowingWidget : public QWidget {
protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) {
            throw std::runtime_error("event failed");
        }
        if (e->type() == QEvent::Type(QEvent::User + 1)) {
            throw 42;
        }
        return QWidget::event(e);
    }
};

TEST_F(Toolkit, ApplicationReportsWhatEscapesAnyEvent) {
    TThrowingWidget widget;
    QCoreApplication::postEvent(&widget, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&widget, new QEvent(QEvent::Type(QEvent::User + 1)));
    EXPECT_TRUE(RunUntil([&] { return fReports.size() == 2; }));
    EXPECT_EQ(fReports, (std::vector<std::pair<std::string, std::string>>{
                            Report("event failed"), Report("Unknown exception")}));
}

TEST_F(Toolkit, RunShowsTheMainWindowAndDestroysItWhenClosed) {
    TTestForm* form = App().CreateForm<TTestForm>();
    bool shownWhileRunning = false;
    QTimer::singleShot(0, form, [&] {
        shownWhileRunning = form->isVisible();
        form->close();
    });
    EXPECT_EQ(App().Run(), 0);
    EXPECT_TRUE(shownWhileRunning);
    EXPECT_EQ(fEvents, (std::vector<std::string>{"create, hidden, slider at 5",
                                                 "destroy, hidden, button there"}));
}

TEST_F(Toolkit, TimerTicksOnlyWhenEnabledWithAHandler) {
    toolkit::TTimer timer;
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000);
    EXPECT_FALSE(timer.IsRunning()) << "no handler yet";
    timer.SetName("Pacer");
    EXPECT_EQ(timer.Name(), "Pacer");
    timer.SetEnabled(false);
    int ticks = 0;
    timer.SetOnTimer([&](toolkit::TTimer*) { ++ticks; });
    timer.SetInterval(5);
    EXPECT_FALSE(timer.IsRunning());
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_TRUE(RunUntil([&] { return ticks >= 2; }));
    timer.SetInterval(0);
    EXPECT_FALSE(timer.IsRunning());
    timer.SetInterval(5);
    timer.SetOnTimer(nullptr);
    EXPECT_FALSE(timer.IsRunning());
}

// What the default report shows while a failure repeats on every tick.
struct BoxSeen {
    int boxes = 0;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

std::vector<QMessageBox*> OpenBoxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            boxes.push_back(box);
        }
    }
    return boxes;
}

// Closes each report box once it shows, as a user pressing OK would, and records what it said.
// act, when set, runs first with the box's text while the box is still open; a box for which it
// gives false is left open for now.
class TBoxCloser {
public:
    using Action = std::function<bool(const QMessageBox& box)>;

    explicit TBoxCloser(Action act = {}) : fAct(std::move(act)) {
        QObject::connect(&fTimer, &QTimer::timeout, [this] { Look(); });
        fTimer.start(1);
    }

    std::vector<std::string> fTexts;
    std::vector<BoxSeen> fBoxes;
    int fMostAtOnce = 0;

private:
    void Look() {
        const auto boxes = OpenBoxes();
        fMostAtOnce = std::max(fMostAtOnce, static_cast<int>(boxes.size()));
        for (QMessageBox* box : boxes) {
            if (fAct && !fAct(*box)) {
                continue;
            }
            fTexts.push_back(box->text().toStdString());
            fBoxes.push_back(
                {1, box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
            box->accept();
        }
    }

    Action fAct;
    QTimer fTimer;
};

// A failure in a handler, then the event loop's turn, in which its box comes up.
void Fail(const std::string& message) {
    toolkit::Guard([&] { throw toolkit::Exception(message); });
    QCoreApplication::processEvents();
}

TEST_F(Toolkit, DefaultReportIsOneModalStopBoxAtATime) {
    toolkit::SetReportSink(nullptr);
    // While a handler's report is open, a timer fails on every tick.
    toolkit::TTimer failing;
    failing.SetInterval(5);
    int ticks = 0;
    failing.SetOnTimer([&](toolkit::TTimer*) {
        ++ticks;
        throw toolkit::Exception("tick failed while open");
    });
    // The first box stays open until the timer has failed a few times; then the failures stop.
    TBoxCloser closer([&](const QMessageBox& box) {
        if (box.text() == "click failed" && ticks < 6) {
            return false;
        }
        failing.SetEnabled(false);
        return true;
    });
    Fail("click failed");
    EXPECT_GT(ticks, 5) << "ticks went on while the box was open";
    EXPECT_EQ(closer.fMostAtOnce, 1);
    // The tick's failure came in while the first box was open: it is shown once, after it.
    ASSERT_EQ(closer.fTexts, (std::vector<std::string>{"click failed", "tick failed while open"}));
    const BoxSeen& seen = closer.fBoxes[0];
    EXPECT_EQ(seen.title, "toolkit_qt_tests");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCoreApplication::processEvents();
    EXPECT_TRUE(OpenBoxes().empty());

    // Once they are closed, the next failure is shown at once.
    Fail("later failure");
    EXPECT_EQ(closer.fTexts.back(), "later failure");
}

TEST_F(Toolkit, DefaultReportShowsWhatCameWhileABoxWasOpenInOrderAndWritesEveryReport) {
    toolkit::SetReportSink(nullptr);
    // While the first box is open: repeats of it and of a waiting one, and more different
    // failures than can wait.
    const std::vector<std::string> meanwhile = {"second", "first", "third",   "second", "fourth",
                                                "fifth",  "sixth", "seventh", "eighth"};
    TBoxCloser closer([&](const QMessageBox& box) {
        if (box.text() == "first") {
            for (const std::string& message : meanwhile) {
                Fail(message);
            }
        }
        return true;
    });
    testing::internal::CaptureStderr();
    Fail("first");
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(closer.fMostAtOnce, 1);
    // Five wait at most; the seventh and eighth came when five were waiting.
    EXPECT_EQ(closer.fTexts,
              (std::vector<std::string>{"first", "second", "third", "fourth", "fifth", "sixth"}));
    // Standard error has every report, those not shown too (among what Qt writes there).
    std::vector<std::string> expected = {"toolkit_qt_tests: first"};
    for (const std::string& message : meanwhile) {
        expected.push_back("toolkit_qt_tests: " + message);
    }
    std::vector<std::string> reported;
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("toolkit_qt_tests: ")) {
            reported.push_back(line);
        }
    }
    EXPECT_EQ(reported, expected);
}

TEST_F(Toolkit, DefaultReportGivesTimeBetweenBoxesToFailuresThatTakeTurns) {
    toolkit::SetReportSink(nullptr);
    // Two failures that keep coming, each while the other's box is open.
    TBoxCloser closer([&](const QMessageBox& box) {
        if (closer.fTexts.size() < 4) {
            Fail(box.text() == "one failure" ? "other failure" : "one failure");
        }
        return true;
    });
    Fail("one failure");
    // The first box's failure came back while the second was open, within the quiet time of its
    // own box: not shown again yet.
    EXPECT_EQ(closer.fTexts, (std::vector<std::string>{"one failure", "other failure"}));
}

TEST_F(Toolkit, DefaultReportGivesTheUserTimeBetweenBoxesOfARepeatingFailure) {
    toolkit::SetReportSink(nullptr);
    // Counts the boxes that open, closing each at once, as a user who keeps pressing OK would.
    int boxes = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QMessageBox* box : OpenBoxes()) {
            ++boxes;
            box->accept();
        }
    });
    closer.start(1);
    Fail("tick failed");
    Fail("tick failed"); // the same failure right after its box closed: not shown yet
    EXPECT_EQ(boxes, 1);
    Fail("another failure"); // anything else is shown
    EXPECT_EQ(boxes, 2);
}

// A box runs an event loop of its own, in which the timer that raised could tick again or the
// object that raised could be freed: the box comes up once the tick has returned, while standard
// error has the report at once. Reports keep their order through the queue.
TEST_F(Toolkit, DefaultReportIsShownFromTheEventLoopAfterTheTickThatRaised) {
    toolkit::SetReportSink(nullptr);
    bool inTick = false;
    std::vector<std::string> shownInTick;
    TBoxCloser closer([&](const QMessageBox& box) {
        if (inTick) {
            shownInTick.push_back(box.text().toStdString());
        }
        return true;
    });
    toolkit::TTimer failing;
    failing.SetInterval(1);
    int ticks = 0;
    std::string writtenInTick;
    failing.SetOnTimer([&](toolkit::TTimer* timer) {
        ++ticks;
        timer->SetEnabled(false);
        inTick = true;
        testing::internal::CaptureStderr();
        toolkit::Guard([] { throw toolkit::Exception("first in the tick"); });
        writtenInTick = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(OpenBoxes().empty()) << "no box inside the tick";
        inTick = false;
        throw toolkit::Exception("second in the tick");
    });
    EXPECT_TRUE(RunUntil([&] { return closer.fTexts.size() == 2; }));
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(writtenInTick, "toolkit_qt_tests: first in the tick\n");
    EXPECT_EQ(shownInTick, std::vector<std::string>{});
    EXPECT_EQ(closer.fTexts, (std::vector<std::string>{"first in the tick", "second in the tick"}));
}

// A report withdrawn before its box came up is not shown, whether it still waited for the event
// loop or for an open box; one already showing stays.
TEST_F(Toolkit, AWithdrawnReportIsNotShown) {
    toolkit::SetReportSink(nullptr);
    TBoxCloser closer([&](const QMessageBox& box) {
        if (box.text() == "open") {
            Fail("waits behind the open box");
            Fail("shown after it");
            toolkit::WithdrawReport("waits behind the open box");
            toolkit::WithdrawReport("open");
        }
        return true;
    });
    toolkit::Guard([] { throw toolkit::Exception("withdrawn at once"); });
    toolkit::WithdrawReport("withdrawn at once");
    Fail("open");
    EXPECT_EQ(closer.fTexts, (std::vector<std::string>{"open", "shown after it"}));
}

} // namespace
