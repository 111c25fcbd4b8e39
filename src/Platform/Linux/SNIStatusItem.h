// A status item as a StatusNotifierItem on the session bus, the protocol the status areas of KDE, Xfce, the
// GNOME extensions and most panels host, with its menu exported through libdbusmenu.
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/StatusItem.h"
#include "Support/GLibPtr.h"
#include "Support/WeakHandle.h"

#include <gio/gio.h>
#include <string>
#include <vector>

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace zembrio {

// Main thread only. Nothing on the main loop waits for the bus: the connection, the name and the
// registration are all asked for asynchronously. The item owns the name
// "org.kde.StatusNotifierItem-<pid>-<n>" (n counts the items alive, from 1) and registers it with
// org.kde.StatusNotifierWatcher whenever a watcher appears. The object paths are "/StatusNotifierItem" and
// "/MenuBar" for the first item of the process; later ones share its connection, so they take paths of their
// own ("/StatusNotifierItem/2") and register those instead of the name, which watchers accept for the
// sender's connection.
class SNIStatusItem final : public StatusItem {
public:
    static constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";

    SNIStatusItem(MainQueue&, std::string id);
    ~SNIStatusItem() override;
    SNIStatusItem(const SNIStatusItem&) = delete;
    SNIStatusItem& operator=(const SNIStatusItem&) = delete;

    void setTitle(const std::string&) override;
    void setIconName(const std::string&) override;
    void setIconThemePath(const std::string&) override;
    void setPrimaryClick(PrimaryClick) override;
    void setTooltip(const std::string&) override;
    void setMenu(StatusMenu) override;

    const std::string& busName() const { return m_busName; }
    const std::string& objectPath() const { return m_objectPath; }
    const std::string& menuPath() const { return m_menuPath; }

private:
    struct Entry;
    static void gotBus(GObject*, GAsyncResult*, gpointer);
    static void methodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
        GVariant*, GDBusMethodInvocation*, gpointer);
    static GVariant* propertyRead(
        GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer);
    static void entryActivated(DbusmenuMenuitem*, guint, gpointer);

    void connected(GDBusConnection*);
    void registerWithWatcher();
    void emitChange(const char* signal);
    void addEntries(DbusmenuMenuitem* parent, StatusMenu&);
    void dropEntries();

    MainQueue& m_queue;
    std::string m_id;
    int m_slot { 0 };
    std::string m_busName;
    std::string m_objectPath;
    std::string m_menuPath;
    std::string m_title;
    std::string m_iconName;
    std::string m_iconThemePath;
    PrimaryClick m_primaryClick { PrimaryClick::Activates };
    std::string m_tooltip;
    GObjectPtr<GCancellable> m_cancellable;
    GObjectPtr<GDBusConnection> m_connection;
    GUniquePtr<GDBusNodeInfo> m_node;
    guint m_object { 0 };
    GBusNameOwner m_nameOwner;
    GBusNameWatch m_watcherWatch;
    bool m_ownsName { false };
    bool m_watcherPresent { false };
    bool m_saidNoWatcher { false };
    GObjectPtr<DbusmenuServer> m_menuServer;
    GObjectPtr<DbusmenuMenuitem> m_menuRoot;
    std::vector<Entry> m_entries;
    WeakHandleFactory<SNIStatusItem> m_weakFactory { *this };
};

// The items of the app, all on the process's connection to the session bus.
class SNIStatusItems final : public StatusItems {
public:
    explicit SNIStatusItems(MainQueue& queue)
        : m_queue(queue)
    {
    }
    std::unique_ptr<StatusItem> makeItem(const std::string& id) override
    {
        return std::make_unique<SNIStatusItem>(m_queue, id);
    }

private:
    MainQueue& m_queue;
};

} // namespace zembrio
