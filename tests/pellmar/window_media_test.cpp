// The sound window's media controls on the offscreen platform, over the real library on its null
// output: what is playing, files opened in place of the sound and refused in words, drops, the
// media keys, the volume kept for the next sound, and the cover told to the desktop.
#include "pellmar/ObjectSound.h"
#include "sound_probe.h"
#include "support/event_loop.h"
#include "support/held_mixing.h"
#include "test_files.h"
#include "toolkit/exception.h"
#include "toolkit_qt/test_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using toolkit::TPlaybackStatus;

// Each test starts with a form that has already loaded a two-second tune from the test's own
// directory. The reports it makes are gathered in fReports, so a test can end by asserting that
// none came.
class PellmarMediaControls : public testing::Test {
protected:
    PellmarMediaControls() : fHere(fDir.Path()) {
        testapp::App("pellmar");
        // The sink goes in before the form is made, so a report made while the form loads its tune
        // is caught too. The title is dropped, as these tests look only at messages.
        fPreviousSink =
            toolkit::SetReportSink([this](const std::string&, const std::string& message) {
                fReports.push_back(message);
            });
        // The tune has to be on disk before the next line, because the form loads it as it is
        // created.
        fDir.Write(TForm3::WaveFileName, pellmar_test::ToneFile(2.0));
        fForm = toolkit::NewForm<TForm3>();
    }
    // The form goes first, while the sink still catches what its teardown may report. The sink is
    // then put back, because the lambda holds this fixture's address and must not outlive it.
    ~PellmarMediaControls() override {
        fForm.reset();
        toolkit::SetReportSink(fPreviousSink);
    }

    // Fully encoded, a space becomes %20 and a # becomes %23, so the # is not read as the start of
    // a fragment.
    std::string Uri(const std::string& aPath) const {
        return QUrl::fromLocalFile(QString::fromStdString(aPath))
            .toString(QUrl::FullyEncoded)
            .toStdString();
    }

    // The order matters: fHere is constructed from fDir's path, and as members are destroyed in
    // reverse, it goes before the directory does.
    support::TempDir fDir;
    support::WorkingDirectory fHere;
    std::vector<std::string> fReports;
    toolkit::ReportSink fPreviousSink;
    toolkit::FormPtr<TForm3> fForm;
};

TEST_F(PellmarMediaControls, TellsWhatIsPlayingAndLoadsAnotherFileInItsPlace) {
    const support::THeldMixing held;
    const toolkit::TTrack tune = fForm->Track();
    EXPECT_EQ(tune.Title, TForm3::WaveFileName) << "no title tag: the file's name";
    EXPECT_EQ(tune.Url, Uri((fDir.Path() / TForm3::WaveFileName).string()));
    EXPECT_EQ(tune.LengthMicroseconds, 2'000'000);
    EXPECT_TRUE(tune.Artists.empty());
    EXPECT_TRUE(fForm->CanPlay() && fForm->CanSeek());
    // A quarter is exact in float and in double, so the volume and the gain can both be compared
    // with plain equality below.
    fForm->SetVolume(0.25);

    std::filesystem::create_directory(fDir.Path() / "an album");
    // The space and the # in the name are both characters that a URI has to escape.
    const std::string other = fDir.Write("an album/a b#1.wav", pellmar_test::ToneFile(0.5));
    // A picture that people keep beside their sound files is the cover.
    std::ofstream((fDir.Path() / "an album" / "Cover.PNG").string()) << "a picture";
    // The temporary stream above was destroyed at the end of its statement, so the picture is
    // written and closed before the sound is opened.
    fForm->OpenFile(other);
    const toolkit::TTrack now = fForm->Track();
    EXPECT_NE(now.Id, tune.Id) << "each sound its own name";
    EXPECT_EQ(now.Title, "a b#1.wav");
    EXPECT_EQ(now.Url, Uri(other));
    // Checked against literal text as well, since Uri() goes through Qt's encoder and would agree
    // with any mistake made the same way.
    EXPECT_NE(now.Url.find("a%20b%231.wav"), std::string::npos) << now.Url;
    EXPECT_EQ(now.LengthMicroseconds, 500'000);
    EXPECT_EQ(now.ArtUrl, Uri((fDir.Path() / "an album" / "Cover.PNG").string()));
    EXPECT_EQ(fForm->Volume(), 0.25) << "the volume is kept for the next sound";
    EXPECT_EQ(fForm->Sound()->Gain(), 0.25f);
    EXPECT_NE(fForm->Status(), TPlaybackStatus::Stopped) << "a file opened plays";

    // A name that is no UTF-8, with a control character: a clean title, and a URI of its bytes.
    const std::string odd = fDir.Write("odd\xff\tname.wav", pellmar_test::ToneFile(0.5));
    // The byte 0xFF occurs in no valid UTF-8. The title shows it as U+FFFD (EF BF BD) and the tab
    // as a space, while the URI must still lead to the file on disk.
    fForm->OpenFile(odd);
    EXPECT_EQ(fForm->Track().Title, "odd\xef\xbf\xbd name.wav");
    // Uri() cannot give the expected value here: its QString would already have replaced the byte
    // 0xFF, and the result would name another file.
    EXPECT_NE(fForm->Track().Url.find("/odd%FF%09name.wav"), std::string::npos)
        << fForm->Track().Url;
    EXPECT_EQ(fReports, std::vector<std::string>{});
}

TEST_F(PellmarMediaControls, AFileThatCannotBePlayedIsRefusedInWordsAndTheSoundStays) {
    const std::string fifo = (fDir.Path() / "pipe.wav").string();
    // Opening a pipe to read normally blocks until someone opens it to write, so a plain open of
    // this path would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string empty = fDir.Write("empty.wav", {});
    std::filesystem::create_directory(fDir.Path() / "folder.wav");
    // Each refusal must contain both the path and these words. They are matched as a part of the
    // message, so the text around them may change.
    const struct {
        std::string path, words;
    } cases[] = {
        {(fDir.Path() / "missing.wav").string(), "No such file or directory"},
        {(fDir.Path() / "folder.wav").string(), "Is a directory"},
        // Refused without waiting for a writer that never comes.
        {fifo, "It is a pipe, not a file"},
        {empty, "cannot be played"},
    };
    // Taken before the refusals and compared after each one: a failed open must leave the loaded
    // track as it was.
    const toolkit::TTrack tune = fForm->Track();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            fForm->OpenFile(c.path);
            // Reached only if OpenFile returns without throwing. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "opened";
        } catch (const toolkit::Exception& refusal) {
            EXPECT_NE(refusal.Message().find(c.path), std::string::npos) << refusal.Message();
            EXPECT_NE(refusal.Message().find(c.words), std::string::npos) << refusal.Message();
        }
        EXPECT_EQ(fForm->Track(), tune);
        EXPECT_TRUE(fForm->CanPlay());
    }
    const support::THeldMixing held;
    fForm->Play();
    EXPECT_EQ(fForm->Status(), TPlaybackStatus::Playing) << "the tune still plays";
}

TEST_F(PellmarMediaControls, ADroppedFileIsLoadedAsOpenFileLoadsIt) {
    const std::string other = fDir.Write("dropped.wav", pellmar_test::ToneFile(0.5));
    QMimeData data;
    // The events keep only a pointer to the data, so it stays on the test's stack until both have
    // been delivered.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(other))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fForm.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fForm.get(), &drop);
    // Waited for through the event loop, so the test holds even if the load comes after the drop
    // event has returned.
    ASSERT_TRUE(support::RunUntil([&] { return fForm->Track().Title == "dropped.wav"; }));

    // Two files, or something that is no local file, are not taken.
    QMimeData two;
    two.setUrls(
        {QUrl::fromLocalFile(QString::fromStdString(other)), QUrl("https://example.org/a.wav")});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &two, Qt::LeftButton, Qt::NoModifier);
    // Cleared beforehand, so an accepted event afterwards could only be the form's doing.
    refused.setAccepted(false);
    QApplication::sendEvent(fForm.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(PellmarMediaControls, TheMediaKeysPlayPauseAndStopWhileTheWindowHasTheFocus) {
    const support::THeldMixing held;
    // The rows are one sequence, each starting from the state the row before left. The toggle is
    // pressed twice to go both ways, and Play is tried from stopped and from paused.
    const struct {
        int key;
        TPlaybackStatus status;
    } presses[] = {{Qt::Key_MediaPlay, TPlaybackStatus::Playing},
                   {Qt::Key_MediaPause, TPlaybackStatus::Paused},
                   {Qt::Key_MediaTogglePlayPause, TPlaybackStatus::Playing},
                   {Qt::Key_MediaTogglePlayPause, TPlaybackStatus::Paused},
                   {Qt::Key_MediaPlay, TPlaybackStatus::Playing},
                   {Qt::Key_MediaStop, TPlaybackStatus::Stopped}};
    for (const auto& press : presses) {
        SCOPED_TRACE(press.key);
        // Sent to the button, which has the focus and passes on what it does not take.
        QKeyEvent key(QEvent::KeyPress, press.key, Qt::NoModifier);
        QApplication::sendEvent(fForm->Button1, &key);
        EXPECT_EQ(fForm->Status(), press.status);
    }
    EXPECT_EQ(fReports, std::vector<std::string>{});
}

} // namespace
