// A window's controls that the audio drives: disabled together with the reason they do nothing,
// enabled again with what they said before.
#pragma once

#include "report.h"

#include <QString>
#include <QWidget>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace toolkit {

// The controls (the window owns them; these only point) that work only while the window's audio
// does. Disabled, each says why in its tooltip and its description for assistive technology, in
// the words of the report; enabled again, each says what it said before.
class TAudioControls {
public:
    TAudioControls() = default;
    explicit TAudioControls(std::initializer_list<QWidget*> aControls) : fControls(aControls) {}

    // Disables every control with reason; a second call only changes the reason.
    void Disable(const QString& aReason) {
        if (!fReason) {
            fSaved.clear();
            for (QWidget* control : fControls) {
                fSaved.emplace_back(control->toolTip(), control->accessibleDescription());
            }
        }
        fReason = aReason;
        for (QWidget* control : fControls) {
            control->setEnabled(false);
            control->setToolTip(aReason);
            control->setAccessibleDescription(aReason);
        }
    }

    // Enables every control again with its own text; does nothing while they are enabled.
    void Enable() {
        if (!fReason) {
            return;
        }
        fReason.reset();
        for (std::size_t i = 0; i < fControls.size(); ++i) {
            fControls[i]->setToolTip(fSaved[i].first);
            fControls[i]->setAccessibleDescription(fSaved[i].second);
            fControls[i]->setEnabled(true);
        }
    }

    // Runs aStart, which makes the window's audio work; then the controls are enabled, or, when
    // it raises, disabled with the report's message before the exception goes on to the report.
    template <typename Start> void EnableAfter(Start&& aStart) {
        try {
            aStart();
        } catch (...) {
            Disable(QString::fromStdString(CurrentExceptionMessage()));
            throw;
        }
        Enable();
    }

    // Why the controls are disabled; none while they work.
    const std::optional<QString>& Reason() const noexcept { return fReason; }

private:
    std::vector<QWidget*> fControls;
    std::vector<std::pair<QString, QString>> fSaved;
    std::optional<QString> fReason;
};

} // namespace toolkit
