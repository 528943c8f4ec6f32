// The application object over Qt's.
#include "application.h"

namespace toolkit {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TApplication::~TApplication() = default;

int TApplication::Run() {
    int code = 0;
    if (fMainForm) {
        fMainForm->show();
        code = exec();
    }
    fMainForm.reset();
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

} // namespace toolkit
