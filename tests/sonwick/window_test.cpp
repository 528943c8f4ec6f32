// The streaming window on the offscreen platform, over the real library's null output and over
// the test double where a call order or a missing device must be seen.
#include "fake_openal/fake_control.h"
#include "sonwick/SoundStreaming.h"
#include "support/held_mixing.h"
#include "toolkit/exception.h"
#include "toolkit_qt/test_application.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontInfo>
#include <string>
#include <utility>
#include <vector>

namespace {

class Window : public testing::Test {
protected:
    Window() {
        // Named as the program, whose name is the reports' title.
        testapp::App("sonwick");
        fPreviousSink =
            toolkit::SetReportSink([this](const std::string& title, const std::string& message) {
                fReports.emplace_back(title, message);
            });
    }
    ~Window() override {
        fForm.reset();
        toolkit::SetReportSink(fPreviousSink);
        TForm4::AudioLibraryName = openal::LibraryFileName;
    }

    TForm4& Open(const std::string& library = openal::LibraryFileName) {
        TForm4::AudioLibraryName = library;
        fForm = toolkit::NewForm<TForm4>();
        return *fForm;
    }

    // The window over the test double, with a fresh record of calls.
    TForm4& OpenWithDouble() {
        fDouble.Reset();
        return Open(fake::FullLibrary);
    }

    // Held by the test, the double keeps its record and settings across the window's own load.
    fake::TDouble fDouble{fake::FullLibrary};
    std::vector<std::pair<std::string, std::string>> fReports;
    toolkit::FormPtr<TForm4> fForm;

private:
    toolkit::ReportSink fPreviousSink;
};

std::vector<QWidget*> TabChain(QWidget* first) {
    std::vector<QWidget*> chain{first};
    for (QWidget* w = first->nextInFocusChain(); w != first; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus) {
            chain.push_back(w);
        }
    }
    return chain;
}

TEST_F(Window, ShowsItsControlsAsStoredAndAStoppedPlayer) {
    TForm4& form = Open();
    EXPECT_TRUE(fReports.empty());
    EXPECT_FALSE(form.isVisible()) << "the create event runs before the first show";
    EXPECT_EQ(form.windowTitle(), "Streaming");
    EXPECT_EQ(form.size(), QSize(418, 212));
    EXPECT_EQ(form.font().family(), "Tahoma");
    EXPECT_EQ(form.font().pointSize(), 8);

    struct Control {
        QWidget* widget;
        QRect geometry;
    };
    for (const Control& c :
         {Control{form.tbVolume, {136, 32, 249, 45}}, Control{form.tbFrequency, {136, 96, 249, 45}},
          Control{form.Button1, {136, 168, 75, 25}}}) {
        EXPECT_EQ(c.widget->geometry(), c.geometry) << c.widget->objectName().toStdString();
    }
    // The labels stand where they are stored and fit their captions in whatever font the system
    // gives in place of the one asked for, without reaching the sliders.
    for (const Control& c :
         {Control{form.Label1, {24, 32, 60, 19}}, Control{form.Label2, {24, 96, 78, 19}}}) {
        QLabel* label = qobject_cast<QLabel*>(c.widget);
        EXPECT_EQ(label->pos(), c.geometry.topLeft()) << label->objectName().toStdString();
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
        EXPECT_LT(label->geometry().right(), form.tbVolume->x());
    }
    EXPECT_EQ(form.Label1->text(), "Volume:");
    EXPECT_EQ(form.Label2->text(), "Frequency:");
    EXPECT_EQ(form.Label1->font().pointSize(), 12);
    EXPECT_EQ(form.Label2->font().family(), "Tahoma");
    EXPECT_EQ(form.Button1->text(), "Play");

    EXPECT_EQ(form.tbVolume->orientation(), Qt::Horizontal);
    EXPECT_EQ(
        std::make_tuple(form.tbVolume->minimum(), form.tbVolume->maximum(), form.tbVolume->value()),
        std::make_tuple(10000, 30000, 20000));
    EXPECT_EQ(form.tbVolume->tickPosition(), QSlider::TicksBelow);
    EXPECT_EQ(form.tbVolume->tickInterval(), 0) << "ticks spaced automatically";
    EXPECT_EQ(std::make_tuple(form.tbFrequency->minimum(), form.tbFrequency->maximum(),
                              form.tbFrequency->value()),
              std::make_tuple(200, 800, 440));
    EXPECT_EQ(form.tbFrequency->tickPosition(), QSlider::NoTicks);
    EXPECT_EQ(TabChain(form.Button1),
              (std::vector<QWidget*>{form.Button1, form.tbVolume, form.tbFrequency}));

    ASSERT_NE(form.SonwickObject(), nullptr);
    EXPECT_EQ(form.SonwickObject()->Volume(), 20000);
    EXPECT_EQ(form.SonwickObject()->Frequency(), 440);
    EXPECT_FALSE(form.SonwickObject()->IsPlaying());
}

TEST_F(Window, ButtonTogglesPlayAndStop) {
    TForm4& form = Open();
    const support::THeldMixing held;
    form.Button1->click();
    EXPECT_EQ(form.Button1->text(), "Stop");
    EXPECT_TRUE(form.SonwickObject()->IsPlaying());
    EXPECT_TRUE(form.SonwickObject()->Timer().IsRunning());
    form.Button1->click();
    EXPECT_EQ(form.Button1->text(), "Play");
    EXPECT_FALSE(form.SonwickObject()->IsPlaying());
    form.Button1->click();
    EXPECT_EQ(form.Button1->text(), "Stop");
    EXPECT_TRUE(form.SonwickObject()->IsPlaying());
    EXPECT_TRUE(fReports.empty());
}

TEST_F(Window, SlidersWriteTheirPositionsUnscaled) {
    TForm4& form = Open();
    TSonwickObject& player = *form.SonwickObject();
    form.tbVolume->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(player.Volume(), 30000);
    form.tbVolume->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(player.Volume(), 10000);
    form.tbVolume->setValue(12345);
    EXPECT_EQ(player.Volume(), 12345);
    form.tbFrequency->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(player.Frequency(), 800);
    form.tbFrequency->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(player.Frequency(), 200);
    form.tbFrequency->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(player.Frequency(), 201);
    EXPECT_EQ(player.CurrentSampleIndex(), 1) << "a slider makes no audio call";
}

// What a slider's tooltip says, and what assistive technology reads as its description.
std::string Said(QWidget* control) {
    const std::string tip = control->toolTip().toStdString();
    EXPECT_EQ(control->accessibleDescription().toStdString(), tip);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(control)
                  ->text(QAccessible::Description)
                  .toStdString(),
              tip);
    return tip;
}

TEST_F(Window, SliderTooltipsSayWhatEachValueDoesAndFollowEveryChange) {
    TForm4& form = Open();
    EXPECT_EQ(Said(form.tbVolume), "Volume 20000 of 32767 (61% of full scale)");
    EXPECT_EQ(Said(form.tbFrequency), "Frequency value 440: sounds at 220 Hz");
    EXPECT_EQ(form.Button1->toolTip(), "") << "a working button needs no explanation";

    struct Move {
        QSlider* slider;
        int value;
        const char* said;
    };
    for (const Move& move : {
             Move{form.tbVolume, 30000, "Volume 30000 of 32767 (92% of full scale)"},
             Move{form.tbVolume, 10000, "Volume 10000 of 32767 (31% of full scale)"},
             Move{form.tbVolume, 16384, "Volume 16384 of 32767 (50% of full scale)"},
             Move{form.tbFrequency, 441, "Frequency value 441: sounds at 220.5 Hz"},
             Move{form.tbFrequency, 200, "Frequency value 200: sounds at 100 Hz"},
             Move{form.tbFrequency, 799, "Frequency value 799: sounds at 399.5 Hz"},
             Move{form.tbFrequency, 800, "Frequency value 800: sounds at 400 Hz"},
         }) {
        SCOPED_TRACE(move.value);
        move.slider->setValue(move.value);
        EXPECT_EQ(Said(move.slider), move.said);
    }
    EXPECT_TRUE(fReports.empty());
}

TEST_F(Window, CaptionOtherThanPlayExactlyTakesTheStopPath) {
    TForm4& form = OpenWithDouble();
    for (const char* caption : {"play", "Play ", "PLAY"}) {
        form.Button1->setText(caption);
        fDouble.ClearLog();
        form.Button1->click();
        EXPECT_EQ(fDouble.Actions(),
                  (std::vector<std::string>{"alSourceStop(100)", "alGetSourcei(100, 0x1010)"}))
            << caption;
        EXPECT_EQ(form.Button1->text(), "Play");
    }
}

TEST_F(Window, ClickHandlerRefusesASenderThatIsNotAButton) {
    TForm4& form = Open();
    EXPECT_THROW(form.Button1Click(form.tbVolume), toolkit::EInvalidCast);
    EXPECT_EQ(form.Button1->text(), "Play");
}

TEST_F(Window, FailedPlayIsReportedAndLeavesPlay) {
    TForm4& form = OpenWithDouble();
    fDouble.Fail("alBufferData(", AL_OUT_OF_MEMORY);
    form.Button1->click();
    ASSERT_EQ(fReports.size(), 1u);
    EXPECT_EQ(fReports[0], std::make_pair(std::string("sonwick"),
                                          std::string("alBufferData error: Out of Memory")));
    EXPECT_EQ(form.Button1->text(), "Play");
    form.Button1->click();
    EXPECT_EQ(form.Button1->text(), "Stop");
}

TEST_F(Window, DestroyFreesThePlayerThenClosesTheDevice) {
    OpenWithDouble();
    fForm->Button1->click();
    fDouble.ClearLog();
    fForm.reset();
    const auto actions = fDouble.Actions();
    EXPECT_EQ(actions, (std::vector<std::string>{
                           "alDeleteSources(1, [100])", "alDeleteBuffers(4, [1, 2, 3, 4])",
                           "alcGetCurrentContext()", "alcGetContextsDevice(ctx1)",
                           "alcMakeContextCurrent(nil)", "alcDestroyContext(ctx1)",
                           "alcCloseDevice(dev1)"}));
    EXPECT_EQ(fDouble.LiveContexts(), 0);
    EXPECT_EQ(fDouble.LiveDevices(), 0);
    EXPECT_TRUE(fReports.empty());
}

TEST_F(Window, FailedReleaseIsReportedAndLeavesTheDeviceOpen) {
    OpenWithDouble();
    fDouble.Fail("alDeleteSources(", AL_INVALID_NAME);
    fDouble.ClearLog();
    fForm.reset();
    ASSERT_EQ(fReports.size(), 1u);
    EXPECT_EQ(fReports[0].second, "alDeleteSources error: Invalid Name");
    for (const auto& line : fDouble.Actions()) {
        EXPECT_NE(line.rfind("alc", 0), 0u) << line;
    }
    EXPECT_EQ(fDouble.LiveDevices(), 1);
}

// The audio cannot be opened (each way of it is the session's own test): here, a library that
// lacks one of the player's entry points, which only the window's list names.
TEST_F(Window, AudioThatCannotBeOpenedIsReportedOnceAndEveryControlDisabledWithTheReason) {
    const std::string message = std::string("The audio library ") + fake::PartialLibrary +
                                " lacks the functions: alSourceUnqueueBuffers";
    TForm4& form = Open(fake::PartialLibrary);
    ASSERT_EQ(fReports.size(), 1u);
    EXPECT_EQ(fReports[0], std::make_pair(std::string("sonwick"), message));
    EXPECT_EQ(form.SonwickObject(), nullptr);
    // Every control would do nothing: each is disabled and says why.
    for (QWidget* control :
         {static_cast<QWidget*>(form.Button1), static_cast<QWidget*>(form.tbVolume),
          static_cast<QWidget*>(form.tbFrequency)}) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_FALSE(control->isEnabled());
        EXPECT_EQ(Said(control), message);
    }
    form.Button1->click();
    form.Button1->click();
    EXPECT_EQ(form.Button1->text(), "Play");
    form.tbVolume->triggerAction(QAbstractSlider::SliderToMaximum);
    form.tbFrequency->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(Said(form.tbVolume), message) << "the reason stays when the value changes";
    EXPECT_EQ(Said(form.tbFrequency), message);
    fForm.reset();
    EXPECT_EQ(fReports.size(), 1u) << fReports.back().second;
}

// The device lost while the tone streams: the next tick says so once and disables every control
// with that reason; the retries fail while the output is away; the first that opens it makes the
// player's source and buffers again, the tone streams on by itself and the controls come back.
TEST_F(Window, ALostDeviceIsSaidOnceAndTheToneStreamsAgainOnceItIsBack) {
    TForm4& form = OpenWithDouble();
    TSonwickObject& player = *form.SonwickObject();
    const std::string volumeText = Said(form.tbVolume);
    form.Button1->click();
    ASSERT_EQ(form.Button1->text(), "Stop");
    const ALuint oldSource = player.Source();

    fDouble.Disconnect();
    fDouble.SetNoDevice(true);
    for (int tick = 0; tick < 3; ++tick) {
        toolkit::Guard([&] { player.Update(nullptr); }); // as the timer delivers a tick
    }
    ASSERT_EQ(fReports.size(), 1u);
    EXPECT_EQ(fReports[0].second, openal::TDeviceSession::LostMessage);
    EXPECT_TRUE(player.Detached());
    EXPECT_FALSE(player.Timer().Enabled());
    for (QWidget* control :
         {static_cast<QWidget*>(form.Button1), static_cast<QWidget*>(form.tbVolume),
          static_cast<QWidget*>(form.tbFrequency)}) {
        EXPECT_FALSE(control->isEnabled());
        EXPECT_EQ(Said(control), openal::TDeviceSession::LostMessage);
    }
    EXPECT_EQ(fDouble.LiveSources() + fDouble.LiveBuffers() + fDouble.LiveDevices(), 0)
        << "what the lost device held went with it";

    toolkit::Guard([&] { form.Device().Retry(); });
    EXPECT_FALSE(form.Button1->isEnabled()) << "still away";
    fDouble.SetNoDevice(false);
    fDouble.ClearLog();
    toolkit::Guard([&] { form.Device().Retry(); });
    EXPECT_EQ(fReports.size(), 1u);
    EXPECT_FALSE(player.Detached());
    EXPECT_NE(player.Source(), oldSource);
    EXPECT_TRUE(player.Timer().Enabled()) << "streams on without a press";
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(fDouble.Queue(player.Source()).size(), 4u);
    EXPECT_TRUE(form.Button1->isEnabled() && form.tbVolume->isEnabled());
    EXPECT_EQ(form.Button1->text(), "Stop");
    EXPECT_EQ(Said(form.tbVolume), volumeText);
    form.Button1->click();
    EXPECT_EQ(form.Button1->text(), "Play");
}

// A Play finds the lost device before it starts anything; a stopped player stays stopped when the
// device is back. Each call that makes the player again failing in turn is reported once, with the
// controls disabled by its reason and nothing left behind, and the retries go on until it is made.
TEST_F(Window, APlayOnALostDeviceSaysSoAndAFailedReturnIsReported) {
    for (const char* failing : {"", "alGenBuffers(", "alGenSources("}) {
        SCOPED_TRACE(failing);
        fReports.clear();
        TForm4& form = OpenWithDouble();
        fDouble.Disconnect();
        fDouble.ClearLog();
        form.Button1->click();
        EXPECT_EQ(form.Button1->text(), "Play");
        EXPECT_EQ(fDouble.Actions().front(), "alcGetIntegerv(dev1, 0x313)");
        for (const std::string& call : fDouble.Actions()) {
            EXPECT_NE(call.rfind("alSource", 0), 0u) << call;
        }
        if (*failing != '\0') {
            fDouble.Fail(failing, AL_OUT_OF_MEMORY);
        }
        toolkit::Guard([&] { form.Device().Retry(); });
        TSonwickObject& player = *form.SonwickObject();
        EXPECT_FALSE(player.Timer().Enabled());
        if (*failing == '\0') {
            EXPECT_EQ(fReports.size(), 1u);
            EXPECT_TRUE(form.Button1->isEnabled());
            EXPECT_FALSE(player.IsPlaying());
        } else {
            ASSERT_EQ(fReports.size(), 2u);
            EXPECT_EQ(fReports[1].second,
                      std::string(failing).substr(0, 12) + " error: Out of Memory");
            EXPECT_TRUE(player.Detached());
            EXPECT_FALSE(form.Button1->isEnabled());
            EXPECT_EQ(Said(form.Button1), fReports[1].second);
            EXPECT_EQ(fDouble.LiveBuffers() + fDouble.LiveSources(), 0);
            // The retries go on, silently, until the player is made again.
            fDouble.Fail(failing, AL_OUT_OF_MEMORY);
            toolkit::Guard([&] { form.Device().Retry(); });
            EXPECT_FALSE(form.Button1->isEnabled());
            toolkit::Guard([&] { form.Device().Retry(); });
            EXPECT_EQ(fReports.size(), 2u);
            EXPECT_FALSE(player.Detached());
            EXPECT_TRUE(form.Button1->isEnabled());
            form.Button1->click();
            EXPECT_TRUE(player.IsPlaying());
        }
        fForm.reset();
        EXPECT_EQ(fDouble.LiveBuffers() + fDouble.LiveSources() + fDouble.LiveDevices(), 0);
    }
}

// No device when the window opens: said once, every control disabled with the reason, and the
// retries go on; when a device opens, the player is made with the sliders' values and the
// controls come back.
TEST_F(Window, NoDeviceAtStartIsRetriedAndThePlayerMadeOnceOneOpens) {
    fDouble.Reset();
    fDouble.SetNoDevice(true);
    TForm4& form = Open(fake::FullLibrary);
    EXPECT_EQ(fReports.size(), 1u);
    EXPECT_EQ(fReports.back().second, openal::TDeviceSession::NoDeviceMessage);
    EXPECT_EQ(form.SonwickObject(), nullptr);
    for (QWidget* control :
         {static_cast<QWidget*>(form.Button1), static_cast<QWidget*>(form.tbVolume)}) {
        EXPECT_FALSE(control->isEnabled());
        EXPECT_EQ(Said(control), openal::TDeviceSession::NoDeviceMessage);
    }
    toolkit::Guard([&] { form.Device().Retry(); });
    EXPECT_EQ(form.SonwickObject(), nullptr);

    fDouble.SetNoDevice(false);
    toolkit::Guard([&] { form.Device().Retry(); });
    EXPECT_EQ(fReports.size(), 1u);
    ASSERT_NE(form.SonwickObject(), nullptr);
    EXPECT_TRUE(form.Button1->isEnabled() && form.tbFrequency->isEnabled());
    EXPECT_EQ(Said(form.tbVolume), VolumeText(form.tbVolume->value()).toStdString());
    form.Button1->click();
    EXPECT_EQ(form.Button1->text(), "Stop");
    EXPECT_TRUE(form.SonwickObject()->IsPlaying());
    fForm.reset();
    EXPECT_EQ(fDouble.LiveBuffers() + fDouble.LiveSources() + fDouble.LiveDevices(), 0);
}

} // namespace
