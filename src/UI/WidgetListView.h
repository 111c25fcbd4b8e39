// The settings window's Widgets tab in GTK: a sort picker over one list of the copies in three sections
// (community widgets, the user's own, classic files), each copy a row with its switch, thumbnail, name,
// status, error, display picker and buttons, a context menu on every row, the selection bar for several
// selected copies, and the bottom bar with the widgets folder. It binds App/WidgetListContent.h and
// App/WidgetRowContent.h, reading the store again whenever it changes.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace zembrio {

class AlertPresenter;
class AppModel;
class DisplayList;
class Pasteboard;
class Workspace;
struct WidgetCopy;

// What the tab borrows; everything outlives it.
struct WidgetListServices {
    AlertPresenter& alerts;
    Pasteboard& pasteboard;
    Workspace& workspace;
    // The connected screens, for the display pickers.
    DisplayList& displays;
    // The copy's 96 × 60 thumbnail, which follows the store by itself.
    std::function<GtkWidget*(const WidgetCopy&)> makeThumbnail;
    // The copy's settings form, shown in the row's popover.
    std::function<GtkWidget*(const WidgetCopy&)> makeSettingsForm;
    // Opens the gallery window and brings it forward; none while there is no gallery to open.
    std::function<void()> openGallery;
};

// Row widgets are named "widget-row-" and the copy id (classic rows: the widget id), for finding them.
GtkWidget* makeWidgetListView(AppModel&, const WidgetListServices&);

} // namespace zembrio
