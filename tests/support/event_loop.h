// Running Qt's event loop until a condition holds: for what the loop delivers, such as timer ticks
// and report boxes.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace support {

// False when done() never held within the patience given, in milliseconds.
inline bool RunUntil(const std::function<bool()>& done, int patience = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < patience) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return done();
}

} // namespace support
