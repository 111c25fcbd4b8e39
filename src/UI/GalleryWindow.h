// The "Widget Gallery" window: the user's widgets, the community collection and the classic catalogue in
// three tabs, as cards in an adaptive grid or as rows in a list, searched with one field and sorted per tab,
// with the menu that creates, imports and pastes widgets. Main thread only.
#pragma once

#include "Gallery/CommunityWidgets.h"
#include "Gallery/GalleryContent.h"
#include "Gallery/GalleryModel.h"
#include "Platform/MainQueue.h"
#include "Platform/WorkQueue.h"
#include "Support/GLibPtr.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"
#include "UI/WidgetThumbnailView.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

class AlertPresenter;
class AppModel;
class Downloader;
class Workspace;

// What the window borrows; everything outlives it.
struct GalleryWindowServices {
    AppModel& model;
    GalleryModel& gallery;
    // The community catalogue with every field, as read at launch.
    std::function<std::vector<CommunityWidgets::Entry>()> communityCatalog;
    ThumbnailViewServices thumbnails;
    // The classic screenshots' downloads.
    Downloader& screenshots;
    // The pictures (screenshots and the community's previews) are read and decoded here, off the main
    // thread, and handed back through the queue.
    WorkQueue& pictures;
    MainQueue& queue;
    AlertPresenter& alerts;
    Workspace& workspace;
    // Pasted text, handed to the import coordinator.
    std::function<void(std::string)> importCode;
};

// The columns of the adaptive grid for a width: as many of at least 250 points as fit with 18 between,
// each as wide as they share, but no wider than 320.
struct GridColumns {
    int count { 1 };
    int width { 250 };
    bool operator==(const GridColumns&) const = default;
};
GridColumns gridColumns(int availableWidth);

// A classic screenshot decoded from the bytes a server sent, fitted into 1280 × 1280 pixels with its aspect
// ratio kept; none for bytes that do not decode, or for a picture with a side above 4096 pixels, which the
// decoders would inflate whole before scaling it. Any thread.
inline constexpr int maximumShotSide = 1280;
inline constexpr int maximumShotSource = 4096;
GObjectPtr<GdkPixbuf> decodedScreenshot(std::string_view bytes);

class GalleryWindow {
public:
    static constexpr const char* title = "Widget Gallery";
    static constexpr int defaultWidth = 900;
    static constexpr int defaultHeight = 640;

    explicit GalleryWindow(GalleryWindowServices);
    ~GalleryWindow();
    GalleryWindow(const GalleryWindow&) = delete;
    GalleryWindow& operator=(const GalleryWindow&) = delete;

    GtkWindow* window() const { return m_window; }
    // Shows the window; opened anew (not showing), it starts on the Community tab with an empty search.
    void present();

    GalleryTab tab() const { return m_tab; }
    void selectTab(GalleryTab);
    void setQuery(const std::string&);
    void setLayout(GalleryLayout);
    void setSort(GallerySort);
    std::string subtitle() const;
    // Lays the content out now instead of at the next idle.
    void rebuildNow();
    // The menu's "Delete": asks through the alerts, then moves the widget's item to the Trash; a failure is
    // shown as an alert.
    void confirmDelete(Widget);

private:
    struct Shot;
    // A community picture as last read, for the file's modification time then.
    struct Preview {
        std::filesystem::file_time_type modified;
        GObjectPtr<GdkPixbuf> pixbuf;
    };
    void buildChrome();
    void tabChosen(GalleryTab);
    void refreshControls();
    void rebuild();
    void relayoutGrids();
    GtkWidget* collection(const std::vector<std::function<GtkWidget*(GalleryLayout)>>& items);
    GtkWidget* communityContent();
    GtkWidget* mineContent();
    GtkWidget* classicContent();
    GtkWidget* communityItem(const CommunityWidgets::Entry&, GalleryLayout);
    GtkWidget* mineItem(const Widget&, GalleryLayout);
    GtkWidget* classicItem(const GalleryWidget&, GalleryLayout);
    // Where the "On Desktop" or copy-count status goes: beside the buttons, or on a line of its own above
    // them where the row is too narrow to hold it whole beside them.
    enum class StatusLine { Beside, Above };
    GtkWidget* desktopControls(std::int64_t copies, bool canAdd, std::function<void()> add,
        std::function<void()> addAnother, std::function<void()> remove, StatusLine = StatusLine::Beside);
    GtkWidget* classicShot(const GalleryWidget&, int width, int height);
    // The community picture decoded once per file version; none while it is read, or when it cannot be.
    GObjectPtr<GdkPixbuf> previewPicture(const std::filesystem::path&);
    GtkWidget* classicControls(const GalleryWidget&);
    void addAnother(const Widget&);
    void removeAll(const Widget&);
    void importFile();
    void paste();
    void loadShot(const std::string& url);

    GalleryWindowServices m_services;
    GalleryChoices m_choices;
    std::vector<CommunityWidgets::Entry> m_catalog;
    GalleryTab m_tab { GalleryTab::Community };
    std::string m_query;
    GtkWindow* m_window {};
    GtkWidget* m_header {};
    GtkWidget* m_scroller {};
    GtkWidget* m_viewport {};
    GtkWidget* m_content {};
    GtkWidget* m_search {};
    GtkWidget* m_sortCombo {};
    GtkWidget* m_reload {};
    std::map<GalleryTab, GtkWidget*> m_tabButtons;
    std::map<GalleryLayout, GtkWidget*> m_layoutButtons;
    std::vector<GtkWidget*> m_grids;
    int m_gridWidth { 0 };
    bool m_updatingControls { false };
    std::map<std::string, std::shared_ptr<Shot>> m_shots;
    std::map<std::filesystem::path, Preview> m_previews;
    GObjectPtr<GtkFileChooserNative> m_chooser;
    std::optional<Widget> m_pendingDelete;
    std::vector<Connection> m_connections;
    GIdleCall m_rebuild { [this] { rebuild(); } };
    GIdleCall m_relayout { [this] { relayoutGrids(); } };
    GIdleCall m_deleteCall { [this] {
        if (auto widget = std::exchange(m_pendingDelete, std::nullopt))
            confirmDelete(*widget);
    } };
    WeakHandleFactory<GalleryWindow> m_weakFactory { *this };
};

} // namespace zembrio
