// The "Add Widget" window: the install sheet of the pending import, laid out again whenever the import
// changes, in a window kept above the others, centred, and not resizable. Main thread only.
#pragma once

#include "Gallery/ImportCoordinator.h"
#include "Gallery/InstallSheetContent.h"
#include "Support/Signal.h"

#include <gtk/gtk.h>

#include <functional>
#include <optional>

namespace zembrio {

class Pasteboard;

struct InstallSheetServices {
    Pasteboard& pasteboard;
    // Brings the app to the front.
    std::function<void()> activateApp;
};

class InstallSheetWindow final : public InstallSheet {
public:
    static constexpr const char* title = "Add Widget";
    static constexpr int width = 460;

    // What the sheet's buttons do.
    struct Actions {
        std::function<void()> cancel;
        std::function<void()> add;
        std::function<void()> copyReport;
    };
    enum class Copied { No, Yes };

    // The window, with nothing shown until present().
    InstallSheetWindow(ImportCoordinator&, InstallSheetServices);
    // Destroys the window.
    ~InstallSheetWindow() override;
    InstallSheetWindow(const InstallSheetWindow&) = delete;
    InstallSheetWindow& operator=(const InstallSheetWindow&) = delete;

    void present() override;
    GtkWindow* window() const { return m_window; }

    // The sheet's body for the content and the preview's picture (PNG), the add button made the window's
    // default when the body is put in one.
    static GtkWidget* makeBody(
        const InstallSheetContent&, const std::optional<PagePicture>&, Copied, Actions);

private:
    void rebuild();
    void copyReport();

    ImportCoordinator& m_coordinator;
    InstallSheetServices m_services;
    GtkWindow* m_window {};
    GtkWidget* m_body {};
    bool m_copied { false };
    Connection m_pendingConnection;
};

} // namespace zembrio
