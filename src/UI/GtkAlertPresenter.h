// The launch's alerts as GTK message dialogs, run modally in a nested main loop.
#pragma once

#include "App/AlertPresenter.h"

namespace zembrio {

// Main thread only; GTK must be initialised.
class GtkAlertPresenter final : public AlertPresenter {
public:
    // The app has no window of its own to raise before an alert; the dialog presents itself above the
    // others.
    void activateApp() override { }
    std::size_t runModal(const Alert&) override;
};

} // namespace zembrio
