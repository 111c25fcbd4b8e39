// The modal pickers that setting controls open: a file or folder chooser and a chooser of installed apps,
// behind an interface so that tests answer them; GtkSettingPickers shows the GTK dialogs.
#pragma once

#include "Widgets/AppCatalog.h"
#include "Widgets/SettingValues.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>

namespace zembrio {

struct PathRequest {
    SettingValues::PathKind kind { SettingValues::PathKind::Files };
    SettingValues::PathFilter filter { SettingValues::PathFilter::Any };
    // Where the chooser starts, the stored path with "~" expanded (it may no longer exist); nothing: the
    // chooser's own default.
    std::optional<std::filesystem::path> start;
    bool operator==(const PathRequest&) const = default;
};

class SettingPickers {
public:
    virtual ~SettingPickers() = default;
    // The chosen file or folder, or nothing when the user cancelled. `from` is the control asking; its
    // window is the dialog's parent.
    virtual std::optional<std::filesystem::path> choosePath(GtkWidget* from, const PathRequest&) = 0;
    // The desktop-file id of the chosen app, or nothing.
    virtual std::optional<std::string> chooseApp(GtkWidget* from, AppCatalog&) = 0;
};

class GtkSettingPickers final : public SettingPickers {
public:
    // A GtkFileChooserDialog confirming with "Choose" (no portal needed), images only when asked.
    std::optional<std::filesystem::path> choosePath(GtkWidget* from, const PathRequest&) override;
    // A dialog listing the catalog's apps with their icons.
    std::optional<std::string> chooseApp(GtkWidget* from, AppCatalog&) override;
};

} // namespace zembrio
