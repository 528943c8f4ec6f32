// A timer whose ticks arrive on the thread that owns it, through the default exception report.
#pragma once

#include <QTimer>
#include <functional>
#include <string>

namespace toolkit {

// Ticks only while enabled, with an interval above zero and a handler set. Starts out enabled
// with an interval of 1000 ms and no handler. Enabling an enabled timer changes nothing; an
// exception from a tick is reported and the timer goes on.
class TTimer {
public:
    using Handler = std::function<void(TTimer* Sender)>;

    TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    const std::string& Name() const noexcept { return fName; }
    void SetName(std::string name) { fName = std::move(name); }
    bool Enabled() const noexcept { return fEnabled; }
    void SetEnabled(bool enabled);
    int Interval() const noexcept { return fInterval; }
    void SetInterval(int milliseconds);
    void SetOnTimer(Handler handler);

    // Whether ticks are being counted, as the rules above give it.
    bool IsRunning() const { return fTimer.isActive(); }

private:
    void Restart();

    std::string fName;
    bool fEnabled = true;
    int fInterval = 1000;
    Handler fOnTimer;
    QTimer fTimer;
};

} // namespace toolkit
