// The two windows from the keyboard and to assistive technology, on the offscreen platform over the
// real library's null output: the tab order, the button pressed with Space and Enter, the sliders
// moved with arrow, Page and Home/End keys, and the names and roles a screen reader announces.
#include "pellmar/ObjectSound.h"
#include "pellmar/test_files.h"
#include "sonwick/SoundStreaming.h"
#include "support/held_mixing.h"
#include "toolkit_qt/test_application.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

namespace {

// A shown, active window whose reports are recorded instead of shown, and keys typed into it the
// way the window system delivers them: to the window, then to its focused control.
class KeyboardWindow : public testing::Test {
protected:
    KeyboardWindow() {
        testapp::App("desktop");
        fPreviousSink =
            toolkit::SetReportSink([this](const std::string&, const std::string& message) {
                fReports.push_back(message);
            });
    }
    ~KeyboardWindow() override { toolkit::SetReportSink(fPreviousSink); }

    static void Activate(QWidget& window) {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    static void Type(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }

    static QWidget* Focused() { return QApplication::focusWidget(); }

    std::vector<std::string> fReports;

private:
    toolkit::ReportSink fPreviousSink;
};

// QTest's name of a key, which it hands over in a block of its own.
std::string KeyName(Qt::Key key) {
    const std::unique_ptr<char[]> name(QTest::toString(key));
    return name.get();
}

QString AccessibleName(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

QAccessible::Role AccessibleRole(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->role();
}

class StreamingKeyboard : public KeyboardWindow {
protected:
    StreamingKeyboard() : fForm(toolkit::NewForm<TForm4>()) { Activate(*fForm); }
    ~StreamingKeyboard() override { fForm.reset(); }

    toolkit::FormPtr<TForm4> fForm;
};

TEST_F(StreamingKeyboard, TabVisitsButtonVolumeAndFrequencyInTurn) {
    TForm4& form = *fForm;
    EXPECT_EQ(Focused(), form.Button1) << "the first control in the tab order has the focus";
    for (QWidget* next :
         {static_cast<QWidget*>(form.tbVolume), static_cast<QWidget*>(form.tbFrequency),
          static_cast<QWidget*>(form.Button1)}) {
        Type(form, Qt::Key_Tab);
        EXPECT_EQ(Focused(), next) << next->objectName().toStdString();
    }
    Type(form, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focused(), form.tbFrequency);
    EXPECT_TRUE(fReports.empty());
}

TEST_F(StreamingKeyboard, SpaceReturnAndEnterPressTheButton) {
    TForm4& form = *fForm;
    QSignalSpy clicks(form.Button1, &QPushButton::clicked);
    const support::THeldMixing held;
    struct Press {
        Qt::Key key;
        const char* caption;
        bool playing;
    };
    for (const Press& press :
         {Press{Qt::Key_Space, "Stop", true}, Press{Qt::Key_Return, "Play", false},
          Press{Qt::Key_Enter, "Stop", true}}) {
        SCOPED_TRACE(KeyName(press.key));
        Type(form, press.key);
        EXPECT_EQ(form.Button1->text(), press.caption);
        EXPECT_EQ(form.SonwickObject()->IsPlaying(), press.playing);
    }
    EXPECT_EQ(clicks.count(), 3);
    EXPECT_TRUE(fReports.empty());
}

TEST_F(StreamingKeyboard, ArrowPageAndHomeEndKeysMoveTheSlidersAndReachThePlayer) {
    TForm4& form = *fForm;
    TSonwickObject& player = *form.SonwickObject();
    struct Step {
        Qt::Key key;
        int value;
    };
    // The volume's steps, 250 and 2500, are a little over 1% and 12% of its range.
    Type(form, Qt::Key_Tab);
    ASSERT_EQ(Focused(), form.tbVolume);
    for (const Step& step :
         {Step{Qt::Key_Right, 20250}, Step{Qt::Key_Left, 20000}, Step{Qt::Key_Up, 20250},
          Step{Qt::Key_Down, 20000}, Step{Qt::Key_PageUp, 22500}, Step{Qt::Key_PageDown, 20000},
          Step{Qt::Key_End, 30000}, Step{Qt::Key_PageUp, 30000}, Step{Qt::Key_Home, 10000},
          Step{Qt::Key_Left, 10000}}) {
        SCOPED_TRACE(KeyName(step.key));
        Type(form, step.key);
        EXPECT_EQ(form.tbVolume->value(), step.value);
        EXPECT_EQ(player.Volume(), step.value);
    }
    // The frequency keeps a step of 1, so that every value can be set, and pages by 50.
    Type(form, Qt::Key_Tab);
    ASSERT_EQ(Focused(), form.tbFrequency);
    for (const Step& step :
         {Step{Qt::Key_Right, 441}, Step{Qt::Key_Left, 440}, Step{Qt::Key_PageUp, 490},
          Step{Qt::Key_PageDown, 440}, Step{Qt::Key_End, 800}, Step{Qt::Key_Home, 200},
          Step{Qt::Key_PageDown, 200}}) {
        SCOPED_TRACE(KeyName(step.key));
        Type(form, step.key);
        EXPECT_EQ(form.tbFrequency->value(), step.value);
        EXPECT_EQ(player.Frequency(), step.value);
    }
    EXPECT_EQ(form.tbVolume->value(), 10000) << "keys move only the focused slider";
    EXPECT_TRUE(fReports.empty());
}

TEST_F(StreamingKeyboard, ControlsHaveNamesAndRolesForAssistiveTechnology) {
    TForm4& form = *fForm;
    EXPECT_EQ(AccessibleRole(form.Button1), QAccessible::Button);
    EXPECT_EQ(AccessibleName(form.Button1), "Play");
    form.Button1->click();
    EXPECT_EQ(AccessibleName(form.Button1), "Stop") << "the name follows the caption";

    struct Slider {
        QSlider* widget;
        const char* name;
        int value;
        const char* meaning;
    };
    for (const Slider& s :
         {Slider{form.tbVolume, "Volume", 20000, "Volume 20000 of 32767 (61% of full scale)"},
          Slider{form.tbFrequency, "Frequency", 440, "Frequency value 440: sounds at 220 Hz"}}) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(AccessibleRole(s.widget), QAccessible::Slider);
        EXPECT_EQ(AccessibleName(s.widget), s.name);
        // The value is the plain position, as text and through the value interface with its
        // bounds; the description says what the position means.
        QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(s.widget);
        EXPECT_EQ(slider->text(QAccessible::Value), QString::number(s.value));
        EXPECT_EQ(slider->text(QAccessible::Description), s.meaning);
        QAccessibleValueInterface* value = slider->valueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->currentValue().toInt(), s.value);
        EXPECT_EQ(value->minimumValue().toInt(), s.widget->minimum());
        EXPECT_EQ(value->maximumValue().toInt(), s.widget->maximum());
    }
}

class PellmarKeyboard : public KeyboardWindow {
protected:
    PellmarKeyboard() : fHere(fDir.Path()) {
        fDir.Write(TForm3::WaveFileName, pellmar_test::ToneFile(1.0));
        fForm = toolkit::NewForm<TForm3>();
        Activate(*fForm);
    }
    ~PellmarKeyboard() override { fForm.reset(); }

    QPushButton* Button() const { return fForm->findChild<QPushButton*>("Button1"); }

    support::TempDir fDir;
    support::WorkingDirectory fHere;
    toolkit::FormPtr<TForm3> fForm;
};

TEST_F(PellmarKeyboard, TheButtonHasTheFocusAndSpaceReturnAndEnterPressIt) {
    QPushButton* button = Button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(Focused(), button);
    Type(*fForm, Qt::Key_Tab);
    EXPECT_EQ(Focused(), button) << "the only control keeps the focus";

    QSignalSpy clicks(button, &QPushButton::clicked);
    const support::THeldMixing held;
    Type(*fForm, Qt::Key_Space);
    EXPECT_TRUE(fForm->Sound()->IsPlaying());
    Type(*fForm, Qt::Key_Return);
    Type(*fForm, Qt::Key_Enter);
    EXPECT_EQ(clicks.count(), 3);
    EXPECT_EQ(button->text(), "Play");
    EXPECT_TRUE(fReports.empty());
}

TEST_F(PellmarKeyboard, TheButtonHasANameAndRoleForAssistiveTechnology) {
    EXPECT_EQ(AccessibleRole(Button()), QAccessible::Button);
    EXPECT_EQ(AccessibleName(Button()), "Play");
}

} // namespace
