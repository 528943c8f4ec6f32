// The window base: built from its stored settings, with create and destroy events.
#pragma once

#include "media_controls.h"
#include "report.h"

#include <QKeyEvent>
#include <QObject>
#include <QWidget>
#include <memory>
#include <utility>

namespace toolkit {

// A window whose subclass builds its controls from a Designer file in its constructor and then
// connects its handlers. The create event runs after that, before the window is first shown; the
// destroy event runs once, while the controls still exist. Make windows with NewForm.
class TForm : public QWidget {
public:
    explicit TForm(QWidget* parent = nullptr) : QWidget(parent) {}

    void RunCreateEvent() {
        Guard([this] { FormCreate(this); });
    }
    void RunDestroyEvent() {
        if (!fDestroyed) {
            fDestroyed = true;
            Guard([this] { FormDestroy(this); });
        }
    }

    // Shows the window in front of the others, out of its minimised state where it was in one.
    void BringToFront() {
        if (isMinimized()) {
            showNormal();
        }
        show();
        raise();
        activateWindow();
    }

protected:
    virtual void FormCreate(QObject* /*Sender*/) {}
    virtual void FormDestroy(QObject* /*Sender*/) {}

    // A window with media controls takes the media keys while it has the focus, for a desktop
    // whose own key daemon does not send them to the controls on the bus.
    void keyPressEvent(QKeyEvent* event) override {
        if (auto* controls = dynamic_cast<TMediaControls*>(this)) {
            bool taken = false;
            Guard([&] { taken = PressMediaKey(*controls, event->key()); });
            if (taken) {
                event->accept();
                return;
            }
        }
        QWidget::keyPressEvent(event);
    }

private:
    bool fDestroyed = false;
};

// Hides the window, runs its destroy event, then frees it with its controls.
struct FormDeleter {
    void operator()(TForm* form) const noexcept {
        form->hide();
        form->RunDestroyEvent();
        delete form;
    }
};

template <typename Form> using FormPtr = std::unique_ptr<Form, FormDeleter>;

// Builds a window from args and runs its create event; the window is not shown yet.
template <typename Form, typename... Args> FormPtr<Form> NewForm(Args&&... args) {
    FormPtr<Form> form(new Form(std::forward<Args>(args)...));
    form->RunCreateEvent();
    return form;
}

// Connects signal to handler(sender); an exception that escapes the handler is reported.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection Connect(Sender* sender, Signal signal, QObject* context, Handler handler) {
    return QObject::connect(sender, signal, context,
                            [sender, handler] { Guard([&] { handler(sender); }); });
}

} // namespace toolkit
