// The application object over Qt's.
#include "application.h"

#include "report_box.h"

namespace toolkit {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    SetReportPresenter(ShowReportBox);
}

TApplication::~TApplication() {
    SetReportPresenter({});
}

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
