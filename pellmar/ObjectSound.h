// The sound window: one button that plays the tune read from the working directory.
#pragma once

#include "PellmarU.h"
#include "toolkit/form.h"
#include "ui_ObjectSound.h"

#include <memory>
#include <string>

class TForm3 : public toolkit::TForm {
public:
    // The audio library's file name. Tests point it at a missing file or at a stand-in library;
    // the program never changes it.
    static inline std::string AudioLibraryName = openal::LibraryFileName;
    // Looked for in the working directory.
    static constexpr char WaveFileName[] = "LanternHarbourTune.wav";

    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

    // The sound object, for tests to look at; empty when it could not be made.
    TPellmar* Sound() const noexcept { return fSound.get(); }

protected:
    void FormCreate(QObject* Sender) override;
    void FormDestroy(QObject* Sender) override;

private:
    void Button1Click(QObject* Sender);

    Ui::TForm3 ui;
    std::unique_ptr<TPellmar> fSound;
};
