// The streaming window: one button starts and stops the tone, two sliders set its amplitude and
// frequency value.
#pragma once

#include "SonwickObjectU.h"
#include "toolkit/form.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <memory>
#include <string>

namespace Ui {
class TForm4;
}

// The audio library file that the window loads. The program never changes it; tests point it at a
// missing file or at a stand-in library.
extern std::string AudioLibraryName;

class TForm4 : public toolkit::TForm {
public:
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    // The controls, built from the Designer file; the window owns them, these only point.
    QPushButton* Button1 = nullptr;
    QSlider* tbVolume = nullptr;
    QSlider* tbFrequency = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;

    // The player, or nil when the audio could not be opened; owned by the window.
    TSonwickObject* SonwickObject() const noexcept { return fSonwickObject.get(); }

    void Button1Click(QObject* Sender);
    void tbVolumeChange(QObject* Sender);
    void tbFrequencyChange(QObject* Sender);

protected:
    void FormCreate(QObject* Sender) override;
    void FormDestroy(QObject* Sender) override;

private:
    std::unique_ptr<Ui::TForm4> fUi;
    std::unique_ptr<TSonwickObject> fSonwickObject;
};
