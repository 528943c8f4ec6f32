// The application object: the event loop, the one main window and the default exception report.
#pragma once

#include "command_line.h"
#include "form.h"
#include "mpris.h"

#include <QApplication>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace toolkit {

class TApplication final : public QApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Builds the main window from args and runs its create event.
    template <typename Form, typename... Args> Form* CreateForm(Args&&... args) {
        auto form = NewForm<Form>(std::forward<Args>(args)...);
        Form* raw = form.get();
        fMainForm.reset(form.release());
        return raw;
    }

    // Offers the main window's media controls on the session bus, where it has them (a window
    // that is a TMediaControls), until the window is destroyed.
    void OfferMediaControls(const TMprisIdentity& aIdentity);
    // The media controls on the bus; nil where none are offered.
    const TMprisService* MediaService() const noexcept { return fMedia.get(); }

    // Shows the main window and dispatches events until it is closed; then takes its media
    // controls off the bus, destroys it (destroy event included) and gives the process's exit
    // code.
    int Run();

    // A throw that escapes any event on its way through the loop is reported here.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    FormPtr<TForm> fMainForm;
    // Freed before the window, whose controls it calls.
    std::unique_ptr<TMprisService> fMedia;
};

// What a program's menu entry says of it: its desktop id, Name and Icon, and the media types it
// opens, separated by commas.
struct TMenuEntry {
    std::string id, name, icon, mimeTypes;
};

// Names the program's sound in the desktop's mixer after its menu entry, through the sound
// server's client properties that its client library reads from the environment when the audio
// library connects: the name replaces the one the audio library gives (the binary's), the icon is
// set where none is. Where the environment names either already (PULSE_PROP_application.name,
// its _OVERRIDE_ form, PULSE_PROP_application.icon_name), it is left as the user set it.
void NameSoundClient(const TMenuEntry& entry);

// A program's main routine: reads the command line (--help and --version answered, a refused one
// ended with its status) and checks for a display before anything needs one; then names its sound
// client (NameSoundClient), builds the application object, named as the program and tied to its
// menu entry, has createMainForm make the main window from what the command line gave, offers the
// window's media controls on the session bus as the program's (where it has them: a program that
// takes a file opens local files of the menu entry's types), and runs the loop. Gives the
// process's exit status.
int RunProgram(const TProgramUsage& usage, const TMenuEntry& menuEntry, int argc, char** argv,
               const std::function<void(TApplication&, const TCommandLine&)>& createMainForm);

} // namespace toolkit
