// The application object over Qt's.
#include "application.h"

#include "report_box.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace toolkit {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    SetReportPresenter(ShowReportBox, WithdrawReportBox);
}

TApplication::~TApplication() {
    SetReportPresenter({});
}

void TApplication::OfferMediaControls(const TMprisIdentity& aIdentity) {
    if (auto* controls = dynamic_cast<TMediaControls*>(fMainForm.get())) {
        fMedia = std::make_unique<TMprisService>(*controls, aIdentity);
    }
}

int TApplication::Run() {
    int code = 0;
    if (fMainForm) {
        fMainForm->show();
        code = exec();
    }
    // No call from the bus may reach the window while it is destroyed: its destroy event may
    // show a report, whose box runs an event loop of its own.
    fMedia.reset();
    fMainForm.reset();
    // The reports of the last events (the window's destroy event among them), which no loop
    // will hand over now.
    ShowPendingReports();
    return code;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException();
        return true;
    }
}

void NameSoundClient(const TMenuEntry& entry) {
    if (std::getenv("PULSE_PROP_application.name") == nullptr) {
        setenv("PULSE_PROP_OVERRIDE_application.name", entry.name.c_str(), 0);
    }
    setenv("PULSE_PROP_application.icon_name", entry.icon.c_str(), 0);
}

int RunProgram(const TProgramUsage& usage, const TMenuEntry& menuEntry, int argc, char** argv,
               const std::function<void(TApplication&, const TCommandLine&)>& createMainForm) {
    const TCommandLine commandLine = ParseCommandLine(usage, argc, argv, std::cout, std::cerr);
    if (commandLine.exitCode) {
        return *commandLine.exitCode;
    }
    if (const auto status = CheckDisplay(usage.name, std::cerr)) {
        return *status;
    }
    // Before the window opens the audio, whose library connects to the sound server then.
    NameSoundClient(menuEntry);
    // The command line is read: Qt is given the program's name alone, so that it takes no FILE
    // for one of its own options.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    TApplication application(qtArgc, qtArgv);
    // The reports' title and the name on standard error, whatever the file is called.
    application.setApplicationName(QString::fromStdString(usage.name));
    application.setApplicationVersion(ProgramVersion);
    // Ties the window to its menu entry on desktops that match them by name.
    application.setDesktopFileName(QString::fromStdString(menuEntry.id));
    createMainForm(application, commandLine);
    TMprisIdentity identity{usage.name, menuEntry.name, menuEntry.id, {}, {}};
    if (usage.takesFile) {
        identity.uriSchemes = {"file"};
    }
    std::string types = menuEntry.mimeTypes;
    for (std::size_t at = 0; at < types.size();) {
        const std::size_t end = std::min(types.find(',', at), types.size());
        if (end > at) {
            identity.mimeTypes.push_back(types.substr(at, end - at));
        }
        at = end + 1;
    }
    application.OfferMediaControls(identity);
    return application.Run();
}

} // namespace toolkit
