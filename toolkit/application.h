// The application object: the event loop, the one main window and the default exception report.
#pragma once

#include "form.h"

#include <QApplication>
#include <utility>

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

    // Shows the main window and dispatches events until it is closed; then destroys it (destroy
    // event included) and gives the process's exit code.
    int Run();

    // A throw that escapes any event on its way through the loop is reported here.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    FormPtr<TForm> fMainForm;
};

} // namespace toolkit
