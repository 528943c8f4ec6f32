// The sound window on the offscreen platform: its settings, the tune loaded at creation, and the
// reports when the audio or the file cannot be had.
#include "fake_openal/fake_control.h"
#include "pellmar/ObjectSound.h"
#include "pellmar/sound_stream.h"
#include "sound_probe.h"
#include "support/held_mixing.h"
#include "test_files.h"
#include "toolkit_qt/test_application.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using support::TempDir;
using support::WorkingDirectory;

struct Report {
    std::string title, message;
};

class PellmarWindow : public testing::Test {
protected:
    PellmarWindow() : fHere(fDir.Path()) {
        // Named as the program, whose name is the reports' title.
        testapp::App("pellmar");
        fPreviousSink =
            toolkit::SetReportSink([this](const std::string& title, const std::string& message) {
                fReports.push_back({title, message});
            });
    }
    ~PellmarWindow() override {
        fForm.reset();
        toolkit::SetReportSink(fPreviousSink);
        TForm3::AudioLibraryName = openal::LibraryFileName;
    }

    void PutTune(const wave::Bytes& bytes) { fDir.Write(TForm3::WaveFileName, bytes); }

    // Points the window at the test double, with a fresh record of calls.
    void UseFake() {
        fDouble.Reset();
        TForm3::AudioLibraryName = fake::FullLibrary;
    }

    QPushButton* Button() const { return fForm->findChild<QPushButton*>("Button1"); }

    std::vector<std::string> Messages() const {
        std::vector<std::string> messages;
        for (const Report& report : fReports) {
            messages.push_back(report.message);
        }
        return messages;
    }

    support::TempDir fDir;
    WorkingDirectory fHere;
    std::vector<Report> fReports;
    toolkit::ReportSink fPreviousSink;
    // Held by the test, the double keeps its record and settings across the window's own load.
    fake::TDouble fDouble{fake::FullLibrary};
    toolkit::FormPtr<TForm3> fForm;
};

TEST_F(PellmarWindow, ShowsItsButtonAndPlaysTheTuneOnEachClick) {
    PutTune(pellmar_test::ToneFile(2.0));
    fForm = toolkit::NewForm<TForm3>();
    EXPECT_EQ(Messages(), std::vector<std::string>{});

    EXPECT_EQ(fForm->windowTitle(), "Pellmar");
    EXPECT_EQ(fForm->size(), QSize(418, 212));
    EXPECT_EQ(fForm->font().family(), "Tahoma");
    EXPECT_EQ(fForm->font().pointSize(), 8);
    QPushButton* button = Button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Play");
    EXPECT_EQ(button->geometry(), QRect(24, 16, 75, 25));
    EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);

    ASSERT_NE(fForm->Sound(), nullptr);
    EXPECT_FALSE(fForm->Sound()->IsPlaying()) << "nothing plays before the first click";
    {
        const support::THeldMixing held;
        button->click();
        EXPECT_TRUE(fForm->Sound()->IsPlaying());
        button->click();
        EXPECT_TRUE(fForm->Sound()->IsPlaying());
        EXPECT_EQ(button->text(), "Play");
    }

    fForm.reset(); // while it plays
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(openal::alcGetCurrentContext(), nullptr) << "the device was closed";
}

// The button's state and what it says, and the same through assistive technology.
void ExpectButtonDisabledSaying(QPushButton* button, const std::string& reason) {
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip().toStdString(), reason);
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(button)->text(QAccessible::Description).toStdString(),
        reason);
}

TEST_F(PellmarWindow, AMissingWaveFileIsReportedAndTheButtonIsDisabledWithTheReason) {
    fForm = toolkit::NewForm<TForm3>();
    const std::string path = (fDir.Path() / TForm3::WaveFileName).string();
    const std::string message = "Cannot open file \"" + path + "\". No such file or directory";
    ASSERT_EQ(fReports.size(), 1u);
    EXPECT_EQ(fReports[0].title, "pellmar");
    EXPECT_EQ(fReports[0].message, message);

    fForm->show();
    EXPECT_TRUE(fForm->isVisible());
    ASSERT_NE(fForm->Sound(), nullptr) << "the window keeps the sound object";
    ExpectButtonDisabledSaying(Button(), message);
    Button()->click();
    EXPECT_FALSE(fForm->Sound()->IsPlaying());
    fForm.reset();
    EXPECT_EQ(fReports.size(), 1u);
}

TEST_F(PellmarWindow, PlaysTheFileItIsGivenInPlaceOfTheTune) {
    // A tune of 0.1 s in the working directory; the files given last 0.5 s, so 88200 bytes of
    // 16-bit stereo.
    PutTune(pellmar_test::ToneFile(0.1));
    std::filesystem::create_directory(fDir.Path() / "sounds");
    const std::string absolute = fDir.Write("sounds/-given.wav", pellmar_test::ToneFile(0.5));
    UseFake();
    for (const std::string& given : {std::string("sounds/-given.wav"), absolute}) {
        SCOPED_TRACE(given);
        fDouble.Reset();
        fForm = toolkit::NewForm<TForm3>(given);
        EXPECT_EQ(Messages(), std::vector<std::string>{});
        EXPECT_EQ(fForm->FileName(), given);
        const auto actions = fDouble.Actions();
        EXPECT_NE(
            std::find(actions.begin(), actions.end(), "alBufferData(1, 0x1103, 88200, 44100)"),
            actions.end());
        EXPECT_TRUE(Button()->isEnabled());
        EXPECT_EQ(Button()->toolTip(), "");
        Button()->click();
        EXPECT_EQ(fDouble.Actions().back(), "alSourcePlay(100)");
        fForm.reset();
    }
}

TEST_F(PellmarWindow, AFileThatDoesNotLoadIsReportedAndTheButtonIsDisabledWithTheReason) {
    PutTune(pellmar_test::ToneFile(0.1));
    std::filesystem::create_directory(fDir.Path() / "sounds");
    fDir.Write("sounds/empty.wav", {});
    struct Case {
        const char* given;
        const char* reason; // how the message ends
    };
    for (const Case& c : {Case{"sounds/missing.wav", "No such file or directory"},
                          Case{"sounds", "Is a directory"}, Case{"sounds/empty.wav", ""}}) {
        SCOPED_TRACE(c.given);
        fReports.clear();
        fForm = toolkit::NewForm<TForm3>(c.given);
        ASSERT_EQ(fReports.size(), 1u);
        const std::string& message = fReports[0].message;
        EXPECT_NE(message.find((fDir.Path() / c.given).string()), std::string::npos) << message;
        EXPECT_TRUE(message.ends_with(c.reason)) << message;
        ExpectButtonDisabledSaying(Button(), message);
        fForm.reset();
        EXPECT_EQ(fReports.size(), 1u);
    }

    // The file reads, but the library refuses its samples: there is nothing to play either.
    UseFake();
    fDouble.Fail("alBufferData(", AL_OUT_OF_MEMORY);
    fReports.clear();
    fForm = toolkit::NewForm<TForm3>();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot assign wave data to buffer"});
    ExpectButtonDisabledSaying(Button(), "Cannot assign wave data to buffer");
    fDouble.ClearLog();
    Button()->click();
    EXPECT_EQ(fDouble.Actions(), std::vector<std::string>{}) << "the press reaches no audio call";
}

// The audio cannot be opened (each way of it is the session's own test): here, a library that
// lacks one of the sound object's entry points, which only the window's list names.
TEST_F(PellmarWindow, AudioThatCannotBeOpenedIsReportedAndTheButtonIsDisabledWithTheReason) {
    const std::string message = std::string("The audio library ") + fake::PartialLibrary +
                                " lacks the functions: alSourcePause, alSourceUnqueueBuffers";
    PutTune(pellmar_test::ToneFile(0.1));
    TForm3::AudioLibraryName = fake::PartialLibrary;
    fForm = toolkit::NewForm<TForm3>();
    EXPECT_EQ(Messages(), std::vector<std::string>{message});
    EXPECT_EQ(fForm->Sound(), nullptr);
    ExpectButtonDisabledSaying(Button(), message);
    Button()->click();
    fForm.reset();
    EXPECT_EQ(Messages(), std::vector<std::string>{message}) << "nothing more to report";
}

TEST_F(PellmarWindow, ClosingWhilePlayingStopsAndFreesTheSoundThenClosesTheDevice) {
    PutTune(pellmar_test::ToneFile(0.1));
    UseFake();
    fForm = toolkit::NewForm<TForm3>();
    Button()->click();
    fDouble.ClearLog();
    fForm.reset();
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(fDouble.Actions(),
              (std::vector<std::string>{"alGetSourcei(100, 0x1010)", "alSourceStop(100)",
                                        "alDeleteSources(1, [100])", "alDeleteBuffers(1, [1])",
                                        "alcGetCurrentContext()", "alcGetContextsDevice(ctx1)",
                                        "alcMakeContextCurrent(nil)", "alcDestroyContext(ctx1)",
                                        "alcCloseDevice(dev1)"}));
    EXPECT_EQ(fDouble.LiveDevices(), 0);
}

TEST_F(PellmarWindow, AFailedReleaseIsReportedAndLeavesTheDeviceOpen) {
    PutTune(pellmar_test::ToneFile(0.1));
    UseFake();
    fForm = toolkit::NewForm<TForm3>();
    fDouble.Fail("alDeleteSources", AL_INVALID_OPERATION);
    fForm.reset();
    EXPECT_EQ(Messages(), std::vector<std::string>{"alDeleteSources error: Invalid Operation"});
    EXPECT_EQ(fDouble.LiveContexts(), 1);
    EXPECT_EQ(fDouble.LiveDevices(), 1);
}

// The device lost while idle: the watch finds it and says so once, the button is disabled with
// that reason, and once the output is back the file is loaded into a new buffer and the next press
// plays it. Each call that makes the sound again failing in turn is reported once, with the button
// disabled by its reason, and the retries go on until the sound is made.
TEST_F(PellmarWindow, ALostDeviceIsSaidOnceAndTheNextPressPlaysOnceItIsBack) {
    PutTune(pellmar_test::ToneFile(0.1));
    for (const char* failing : {"", "alGenBuffers(", "alGenSources(", "alBufferData("}) {
        SCOPED_TRACE(failing);
        UseFake();
        fReports.clear();
        fForm = toolkit::NewForm<TForm3>();
        TPellmar& sound = *fForm->Sound();
        fDouble.Disconnect();
        fDouble.SetNoDevice(true);
        // As the watch delivers its checks while the window is idle.
        toolkit::Guard([&] { fForm->Device().Check(); });
        toolkit::Guard([&] { fForm->Device().Check(); });
        EXPECT_EQ(Messages(), std::vector<std::string>{openal::TDeviceSession::LostMessage});
        ExpectButtonDisabledSaying(Button(), openal::TDeviceSession::LostMessage);
        EXPECT_EQ(fDouble.LiveBuffers() + fDouble.LiveSources() + fDouble.LiveDevices(), 0);

        toolkit::Guard([&] { fForm->Device().Retry(); });
        fDouble.SetNoDevice(false);
        if (*failing != '\0') {
            fDouble.Fail(failing, AL_OUT_OF_MEMORY);
        }
        fDouble.ClearLog();
        toolkit::Guard([&] { fForm->Device().Retry(); });
        if (*failing == '\0') {
            EXPECT_EQ(fReports.size(), 1u);
            EXPECT_TRUE(Button()->isEnabled());
            EXPECT_EQ(Button()->toolTip(), QString());
            fDouble.ClearLog();
            Button()->click();
            const auto actions = fDouble.Actions();
            EXPECT_EQ(actions.back().rfind("alSourcePlay(", 0), 0u);
            EXPECT_TRUE(sound.IsPlaying());
        } else {
            ASSERT_EQ(fReports.size(), 2u);
            ExpectButtonDisabledSaying(Button(), fReports[1].message);
            // The retries go on, silently, until the sound is made: with what the failed one
            // made used again, not made twice.
            fDouble.Fail(failing, AL_OUT_OF_MEMORY);
            toolkit::Guard([&] { fForm->Device().Retry(); });
            EXPECT_FALSE(Button()->isEnabled());
            toolkit::Guard([&] { fForm->Device().Retry(); });
            EXPECT_EQ(fReports.size(), 2u);
            EXPECT_TRUE(Button()->isEnabled());
            EXPECT_EQ((std::make_pair(fDouble.LiveBuffers(), fDouble.LiveSources())),
                      std::make_pair(1, 1));
            fDouble.ClearLog();
            Button()->click();
            EXPECT_TRUE(sound.IsPlaying());
        }
        fForm.reset();
        EXPECT_EQ(fDouble.LiveBuffers() + fDouble.LiveSources() + fDouble.LiveDevices(), 0);
    }
}

// A file damaged partway (a FLAC file cut short) loads what decodes before the damage: the damage
// is reported once, as the file loads, the button stays enabled, and its clicks play without a
// word more.
TEST_F(PellmarWindow, ADamagedFileIsReportedOnceAndItsClicksPlayWhatDecodes) {
    const std::string source = (fDir.Path() / "source.wav").string();
    const std::string path = (fDir.Path() / "cut.flac").string();
    pellmar_test::RunProgram({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", source,
                              "synth", "2", "sine", "200-1600", "sine", "350-2800"});
    pellmar_test::RunProgram({"flac", "-s", "-f", "-o", path, source});
    std::filesystem::resize_file(path, std::filesystem::file_size(path) * 3 / 5);
    UseFake();
    fForm = toolkit::NewForm<TForm3>(path);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("The sound file " + path + " could not be read after frame "),
              std::string::npos)
        << Messages()[0];
    EXPECT_TRUE(Button()->isEnabled());
    auto& sound = dynamic_cast<TPellmarFromFile&>(*fForm->Sound());
    EXPECT_EQ(sound.Stream(), nullptr) << "one buffer";
    Button()->click();
    EXPECT_TRUE(sound.IsPlaying());
    Button()->click();
    EXPECT_TRUE(sound.IsPlaying());
    EXPECT_EQ(Messages().size(), 1u);
}

// A streamed file's refill finds the lost device, as the watch would a second later: said once,
// the queue forgotten with the device, and on its return the file streams again from a new queue.
TEST_F(PellmarWindow, AStreamedFilesRefillFindsALostDeviceAndStreamsAgainOnceItIsBack) {
    PutTune(pellmar_test::ToneFile(1.0));
    const pellmar_test::StreamEveryFile streamed;
    UseFake();
    fForm = toolkit::NewForm<TForm3>();
    auto& sound = dynamic_cast<TPellmarFromFile&>(*fForm->Sound());
    ASSERT_NE(sound.Stream(), nullptr);
    Button()->click();
    ASSERT_TRUE(sound.IsPlaying());
    fDouble.Disconnect();
    fDouble.SetNoDevice(true);
    fDouble.ClearLog();
    // As the stream's timer delivers its steps.
    auto* stream = const_cast<pellmar::TSoundStream*>(sound.Stream());
    toolkit::Guard([&] { stream->Update(nullptr); });
    toolkit::Guard([&] { stream->Update(nullptr); });
    EXPECT_EQ(Messages(), std::vector<std::string>{openal::TDeviceSession::LostMessage});
    const auto actions = fDouble.Actions();
    EXPECT_TRUE(std::none_of(actions.begin(), actions.end(), [](const std::string& call) {
        return call.rfind("alc", 0) != 0;
    })) << "only the device's check and close: no step reached the lost device";
    EXPECT_FALSE(stream->IsStreaming());
    ExpectButtonDisabledSaying(Button(), openal::TDeviceSession::LostMessage);
    EXPECT_EQ(fDouble.LiveBuffers() + fDouble.LiveSources() + fDouble.LiveDevices(), 0);

    fDouble.SetNoDevice(false);
    toolkit::Guard([&] { fForm->Device().Retry(); });
    ASSERT_TRUE(Button()->isEnabled());
    ASSERT_NE(sound.Stream(), nullptr);
    EXPECT_EQ(fDouble.LiveBuffers(), 1 + pellmar::TSoundStream::BufferCount);
    Button()->click();
    EXPECT_TRUE(sound.IsPlaying());
    fForm.reset();
    EXPECT_EQ(fDouble.LiveBuffers() + fDouble.LiveSources() + fDouble.LiveDevices(), 0);
}

// No device when the window opens: said once, the button disabled with the reason, and the
// retries go on; when a device opens, the file is loaded and the next press plays it.
TEST_F(PellmarWindow, NoDeviceAtStartIsRetriedAndTheFileLoadedOnceOneOpens) {
    PutTune(pellmar_test::ToneFile(0.1));
    UseFake();
    fDouble.SetNoDevice(true);
    fForm = toolkit::NewForm<TForm3>();
    EXPECT_EQ(Messages(), std::vector<std::string>{openal::TDeviceSession::NoDeviceMessage});
    EXPECT_EQ(fForm->Sound(), nullptr);
    ExpectButtonDisabledSaying(Button(), openal::TDeviceSession::NoDeviceMessage);
    toolkit::Guard([&] { fForm->Device().Retry(); });
    toolkit::Guard([&] { fForm->Device().Retry(); });
    EXPECT_EQ(fReports.size(), 1u);
    EXPECT_FALSE(Button()->isEnabled());

    fDouble.SetNoDevice(false);
    toolkit::Guard([&] { fForm->Device().Retry(); });
    EXPECT_EQ(fReports.size(), 1u);
    ASSERT_NE(fForm->Sound(), nullptr);
    EXPECT_TRUE(Button()->isEnabled());
    EXPECT_EQ(Button()->toolTip(), QString());
    Button()->click();
    EXPECT_TRUE(fForm->Sound()->IsPlaying());
    fForm.reset();
    EXPECT_EQ(fDouble.LiveBuffers() + fDouble.LiveSources() + fDouble.LiveDevices(), 0);
}

// A press between the loss and the watch's next check finds the loss itself: said at once, and
// the press reaches no source.
TEST_F(PellmarWindow, APressOnALostDeviceSaysSoAndMakesNoSourceCall) {
    PutTune(pellmar_test::ToneFile(0.1));
    UseFake();
    fForm = toolkit::NewForm<TForm3>();
    fDouble.Disconnect();
    fDouble.ClearLog();
    Button()->click();
    EXPECT_EQ(Messages(), std::vector<std::string>{openal::TDeviceSession::LostMessage});
    const auto actions = fDouble.Actions();
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.front(), "alcGetIntegerv(dev1, 0x313)");
    for (const std::string& call : actions) {
        EXPECT_NE(call.rfind("alSource", 0), 0u) << call;
    }
    ExpectButtonDisabledSaying(Button(), openal::TDeviceSession::LostMessage);
}

} // namespace
