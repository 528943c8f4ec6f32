// The timer over Qt's.
#include "timer.h"

#include "report.h"

namespace toolkit {

// Changes to the enabled state, interval or handler meet in Restart, which decides whether the Qt
// timer runs; its timeouts call the handler inside Guard.
TTimer::TTimer() {
    fTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&fTimer, &QTimer::timeout, [this] {
        Guard([this] {
            if (fOnTimer) {
                fOnTimer(this);
            }
        });
    });
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled != fEnabled) {
        fEnabled = enabled;
        Restart();
    }
}

void TTimer::SetInterval(int milliseconds) {
    if (milliseconds != fInterval) {
        fInterval = milliseconds;
        Restart();
    }
}

// Handlers cannot be compared, so setting even the same one restarts the countdown.
void TTimer::SetOnTimer(Handler handler) {
    fOnTimer = std::move(handler);
    Restart();
}

void TTimer::Restart() {
    // Stopping first leaves the timer idle when a condition fails, such as an interval of 0.
    fTimer.stop();
    if (fEnabled && fInterval > 0 && fOnTimer) {
        fTimer.start(fInterval);
    }
}

} // namespace toolkit
