// The app's top-level GTK windows for the window policies: titled when decorated, a panel when of any type
// but a normal window, and a change reported whenever one is mapped, unmapped, focused, minimised or
// restored.
#pragma once

#include "Platform/AppWindows.h"

namespace zembrio {

// Needs GTK initialised. Main thread only.
class GtkAppWindows final : public AppWindows {
public:
    GtkAppWindows();
    ~GtkAppWindows() override;
    GtkAppWindows(const GtkAppWindows&) = delete;
    GtkAppWindows& operator=(const GtkAppWindows&) = delete;

    std::vector<std::shared_ptr<AppWindow>> windows() override;
    std::shared_ptr<AppWindow> keyWindow() override;
    // Presents the titled windows that are shown, the last one on top.
    void activate() override;

private:
    std::vector<std::pair<unsigned, unsigned long>> m_hooks; // signal id, hook id
};

} // namespace zembrio
