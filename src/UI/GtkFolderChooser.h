// The folder chooser of the settings window: a modal GTK file chooser that picks a folder.
#pragma once

#include "App/GeneralSettings.h"

#include <gtk/gtk.h>

namespace zembrio {

class GtkFolderChooser final : public FolderChooser {
public:
    // Transient for the window, when given; it must outlive the chooser's use.
    explicit GtkFolderChooser(GtkWindow* parent)
        : m_parent(parent)
    {
    }
    // Runs a dialog that selects folders, can make new ones and confirms with "Use Folder".
    std::optional<std::filesystem::path> chooseFolder(const std::filesystem::path& start) override;

private:
    GtkWindow* m_parent;
};

} // namespace zembrio
