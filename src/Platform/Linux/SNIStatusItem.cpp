// A status item on the session bus: the StatusNotifierItem object, its registration with the watcher and
// its menu as a libdbusmenu server.
#include "Platform/Linux/SNIStatusItem.h"

#include "Platform/Linux/SignalConnection.h"
#include "Support/Log.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <set>
#include <unistd.h>
#include <utility>

namespace zembrio {

namespace {

// Offers one icon and its menu to a desktop's status area over D-Bus. A slot number gives each
// item its bus name and object paths. Once the session bus arrives, the object is registered, its
// name requested and the watcher looked for; the item announces itself when it has the name and
// the watcher is present. Changes to title, icon and tooltip are stored first and signalled
// second, since hosts read the value back. Clicks and chosen entries arrive in bus callbacks and
// are posted to the main queue behind weak handles, so the item may go in between.
constexpr const char* itemInterface = "org.kde.StatusNotifierItem";

// GDBus checks incoming calls and property reads against this description before the handlers run,
// so those rely on the argument types given here. A property or method added here also needs its
// branch in propertyRead or methodCalled.
const char* const itemXML = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The slots of the items alive, so that names and paths stay short and a slot freed is taken again.
std::set<int>& liveSlots()
{
    static std::set<int> slots;
    return slots;
}

// Takes the lowest free number from 1 up: with 1 and 3 in use it gives 2. The destructor gives the
// number back.
int takeSlot()
{
    int slot = 1;
    while (liveSlots().contains(slot))
        ++slot;
    liveSlots().insert(slot);
    return slot;
}

// "Ctrl+Shift+N" as dbusmenu's shortcut, [["Control", "Shift", "N"]]; nothing for an empty text.
GVariant* shortcutVariant(const std::string& text)
{
    // The caller then sets no shortcut property at all, rather than an empty one.
    if (text.empty())
        return nullptr;
    GVariantBuilder keys;
    g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
    std::size_t start = 0;
    // "Ctrl++" has size 6: the first pass cuts "Ctrl" at 0 to 4 and goes on at 5, where the plus
    // is the last character, so the rest, "+", is taken as the key. The test is <= because a start
    // equal to the size is still a valid position to search from.
    while (start <= text.size()) {
        auto end = text.find('+', start);
        // A "+" at the end is the key itself ("Ctrl++").
        if (end == start && end + 1 == text.size())
            end = std::string::npos;
        auto part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "Ctrl" || part == "Control")
            part = DBUSMENU_MENUITEM_SHORTCUT_CONTROL;
        else if (part == "Alt" || part == "Option")
            part = DBUSMENU_MENUITEM_SHORTCUT_ALT;
        else if (part == "Shift")
            part = DBUSMENU_MENUITEM_SHORTCUT_SHIFT;
        else if (part == "Super" || part == "Cmd" || part == "Meta")
            part = DBUSMENU_MENUITEM_SHORTCUT_SUPER;
        // An empty part, such as the one after the plus in "Ctrl+", adds no key.
        if (!part.empty())
            g_variant_builder_add(&keys, "s", part.c_str());
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // The outer array is a list of key combinations; it gets exactly one here. The result is a
    // floating reference.
    GVariantBuilder shortcut;
    g_variant_builder_init(&shortcut, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&shortcut, g_variant_builder_end(&keys));
    return g_variant_builder_end(&shortcut);
}

// A title as a dbusmenu label, where "_" marks the mnemonic letter: every underscore is doubled, so each
// shows as itself.
std::string label(const std::string& title)
{
    // "save_all" becomes "save__all".
    std::string text;
    for (char character : title) {
        text += character;
        if (character == '_')
            text += '_';
    }
    return text;
}

} // namespace

// One menu entry that can be chosen, with what choosing it does.
struct SNIStatusItem::Entry {
    // Members are destroyed in reverse order, so the signal connection goes before this reference
    // to the menu item it is attached to.
    GObjectPtr<DbusmenuMenuitem> item;
    SignalConnection activation;
    std::string id;
    std::function<void()> action;
    bool enabled { true };
};

// The names and paths are built from m_slot, so the class must declare m_slot before them: members
// are initialized in declaration order, whatever the order here. Slot 1 gets /StatusNotifierItem
// and /MenuBar, slot 2 gets /StatusNotifierItem/2 and /MenuBar/2.
SNIStatusItem::SNIStatusItem(MainQueue& queue, std::string id)
    : m_queue(queue)
    , m_id(std::move(id))
    , m_slot(takeSlot())
    , m_busName("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(m_slot))
    , m_objectPath(m_slot == 1 ? "/StatusNotifierItem" : "/StatusNotifierItem/" + std::to_string(m_slot))
    , m_menuPath(m_slot == 1 ? "/MenuBar" : "/MenuBar/" + std::to_string(m_slot))
    , m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
    , m_node(g_dbus_node_info_new_for_xml(itemXML, nullptr))
    , m_menuServer(GObjectPtr<DbusmenuServer>::adopt(dbusmenu_server_new(m_menuPath.c_str())))
{
    // Gives the menu server an empty root, so that it has one before the first real menu is set.
    setMenu({});
    // The answer may come after the item is destroyed, so the callback gets a weak handle on the
    // heap, which gotBus frees.
    g_bus_get(G_BUS_TYPE_SESSION, m_cancellable.get(), gotBus,
        new WeakHandle<SNIStatusItem>(m_weakFactory.handle()));
}

// Stops whatever could still call back with a raw pointer to this item before its members go. The
// slot is freed last, when the object is no longer registered, so that a new item taking the same
// number does not meet the old path.
SNIStatusItem::~SNIStatusItem()
{
    // A pending bus request or a posted click finds an empty handle from here on.
    m_weakFactory.revokeAll();
    g_cancellable_cancel(m_cancellable.get());
    m_watcherWatch.reset();
    m_nameOwner.reset();
    if (m_object)
        g_dbus_connection_unregister_object(m_connection.get(), m_object);
    dropEntries();
    liveSlots().erase(m_slot);
}

void SNIStatusItem::gotBus(GObject*, GAsyncResult* result, gpointer data)
{
    // GLib runs this callback after a cancellation too, so taking ownership here frees the handle
    // in every case.
    std::unique_ptr<WeakHandle<SNIStatusItem>> self(static_cast<WeakHandle<SNIStatusItem>*>(data));
    GUniqueOutPtr<GError> error;
    // Finished before the item is looked up, so that a connection that arrives too late is still
    // released.
    auto connection = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, error.out()));
    auto* item = self->get();
    if (!item)
        return;
    if (!connection) {
        logLine("The status item is not shown: no session bus: ", error ? error->message : "");
        return;
    }
    item->connected(connection.get());
}

// The object is registered before the name is requested: whoever sees the name appear can already
// read the item.
void SNIStatusItem::connected(GDBusConnection* connection)
{
    m_connection = GObjectPtr<GDBusConnection>::retain(connection);
    // The setter is null because each property in the interface is read-only.
    static const GDBusInterfaceVTable table { methodCalled, propertyRead, nullptr, {} };
    GUniqueOutPtr<GError> error;
    m_object = g_dbus_connection_register_object(
        connection, m_objectPath.c_str(), m_node->interfaces[0], &table, this, nullptr, error.out());
    // An id of 0 means the registration failed. emitChange and the destructor test the same value,
    // and without an object neither the name nor the watcher is asked for.
    if (!m_object) {
        logLine("The status item is not shown: ", error ? error->message : "");
        return;
    }
    // Without queueing, a name that is already taken is reported as lost at once instead of
    // leaving the item waiting for it.
    m_nameOwner.reset(g_bus_own_name_on_connection(
        connection, m_busName.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer data) {
            auto* item = static_cast<SNIStatusItem*>(data);
            item->m_ownsName = true;
            item->registerWithWatcher();
        },
        [](GDBusConnection*, const gchar* name, gpointer data) {
            auto* item = static_cast<SNIStatusItem*>(data);
            // The lost callback serves two cases: a name never obtained, which is logged, and one
            // lost after it was held, which only clears the flag.
            if (!item->m_ownsName)
                logLine("The status item could not take its bus name ", name);
            item->m_ownsName = false;
        },
        this, nullptr));
    // The watch reports the present state first and each later change after it, so a watcher that
    // restarts brings the item back through a new registration.
    m_watcherWatch.reset(g_bus_watch_name_on_connection(
        connection, watcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
            auto* item = static_cast<SNIStatusItem*>(data);
            item->m_watcherPresent = true;
            item->registerWithWatcher();
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
            auto* item = static_cast<SNIStatusItem*>(data);
            item->m_watcherPresent = false;
            // Said once per item, however often the watcher goes away.
            if (!std::exchange(item->m_saidNoWatcher, true))
                logLine("No status area is running (no org.kde.StatusNotifierWatcher on the session bus); "
                        "the status item shows once one starts.");
        },
        this, nullptr));
}

void SNIStatusItem::registerWithWatcher()
{
    // Called from both the name and the watcher callback, in whichever order they come: the first
    // call returns here, the second finds both flags set and registers.
    if (!m_ownsName || !m_watcherPresent || !m_connection)
        return;
    // A bus name alone makes the host look at the standard path /StatusNotifierItem, which only
    // slot 1 uses. Other slots send their path, and the watcher takes the bus name from the
    // sender.
    const auto& registered = m_slot == 1 ? m_busName : m_objectPath;
    // The call does not start a watcher that is not running, and gives up after 5000 milliseconds.
    // The reply handler gets no pointer to the item, so it may run after the item is gone; the
    // cancellation made by the destructor is not logged.
    g_dbus_connection_call(
        m_connection.get(), watcherName, "/StatusNotifierWatcher", watcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", registered.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
        m_cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer) {
            GUniqueOutPtr<GError> error;
            GUniquePtr<GVariant> reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
            if (!reply && !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
                logLine("The status area refused the status item: ", error ? error->message : "");
        },
        nullptr);
}

void SNIStatusItem::methodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*,
    const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto* item = static_cast<SNIStatusItem*>(data);
    std::string name(method);
    // The arguments were checked against the interface: two 32-bit integers, or an integer and a text.
    if (name == "Scroll") {
        // Scrolling is acknowledged and otherwise ignored. It must return before the arguments are
        // unpacked below, because its second one is a text and not an integer.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    // A pointer to a member picks the signal by method name, so the three click methods share the
    // unpacking, the reply and the posting. Still null after the tests means the method is
    // unknown.
    Signal<ScreenPoint> StatusItem::*signal = nullptr;
    if (name == "Activate")
        signal = &StatusItem::activated;
    else if (name == "SecondaryActivate")
        signal = &StatusItem::secondaryActivated;
    else if (name == "ContextMenu")
        signal = &StatusItem::contextMenuRequested;
    if (!signal) {
        g_dbus_method_invocation_return_error(
            invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No method %s", method);
        return;
    }
    gint32 x = 0;
    gint32 y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    // The caller gets its reply before any listener runs, so a slow listener does not keep the
    // host waiting.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Listeners run on a turn of their own: one may destroy the item.
    item->m_queue.post(
        [self = item->m_weakFactory.handle(), signal, point = ScreenPoint { double(x), double(y) }] {
            if (auto* statusItem = self.get())
                (statusItem->*signal).emit(point);
        });
}

// Answers from the stored members at the time of the read. The variant returned is floating and
// GDBus takes it over; null is returned only together with an error.
GVariant* SNIStatusItem::propertyRead(GDBusConnection*, const gchar*, const gchar*, const gchar*,
    const gchar* property, GError** error, gpointer data)
{
    auto* item = static_cast<SNIStatusItem*>(data);
    std::string name(property);
    if (name == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (name == "Id")
        return g_variant_new_string(item->m_id.c_str());
    if (name == "Title")
        return g_variant_new_string(item->m_title.c_str());
    if (name == "Status")
        return g_variant_new_string("Active");
    if (name == "WindowId")
        return g_variant_new_int32(0);
    if (name == "IconName")
        return g_variant_new_string(item->m_iconName.c_str());
    if (name == "IconThemePath")
        return g_variant_new_string(item->m_iconThemePath.c_str());
    // The four fields are icon name, icon pixmaps, title and description. Only the title is
    // filled.
    if (name == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
            item->m_tooltip.c_str(), "");
    if (name == "ItemIsMenu")
        return g_variant_new_boolean(item->m_primaryClick == PrimaryClick::OpensMenu);
    if (name == "Menu")
        return g_variant_new_object_path(item->m_menuPath.c_str());
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    return nullptr;
}

// Before the object is registered nothing is sent, and nothing is lost: a host reads the current
// values once the item appears. The signal goes out without arguments, which suits NewTitle,
// NewIcon and NewToolTip; NewStatus is declared with a text and could not be sent this way.
void SNIStatusItem::emitChange(const char* signal)
{
    if (!m_object)
        return;
    g_dbus_connection_emit_signal(
        m_connection.get(), nullptr, m_objectPath.c_str(), itemInterface, signal, nullptr, nullptr);
}

void SNIStatusItem::setTitle(const std::string& title)
{
    // The exchange stores the new title and yields the old one, so an unchanged title sends
    // nothing and a host that reads on the signal gets the new value.
    if (std::exchange(m_title, title) != title)
        emitChange("NewTitle");
}

void SNIStatusItem::setIconName(const std::string& name)
{
    if (std::exchange(m_iconName, name) != name)
        emitChange("NewIcon");
}

void SNIStatusItem::setIconThemePath(const std::string& path)
{
    // Hosts read the path again when the icon changes.
    if (std::exchange(m_iconThemePath, path) != path)
        emitChange("NewIcon");
}

void SNIStatusItem::setPrimaryClick(PrimaryClick click)
{
    // The interface has no signal for this, so a host learns of it when it next reads ItemIsMenu.
    m_primaryClick = click;
}

void SNIStatusItem::setTooltip(const std::string& tooltip)
{
    if (std::exchange(m_tooltip, tooltip) != tooltip)
        emitChange("NewToolTip");
}

// Replaces the whole menu. The old entries and their signal connections go first, so m_entries
// holds only items of the menu being built. The menu is taken by value because addEntries moves
// ids and actions out of it.
void SNIStatusItem::setMenu(StatusMenu menu)
{
    dropEntries();
    m_menuRoot = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    addEntries(m_menuRoot.get(), menu);
    dbusmenu_server_set_root(m_menuServer.get(), m_menuRoot.get());
}

// Builds one level and calls itself for submenus. Entries of all levels land in the single list
// m_entries, where entryActivated looks them up.
void SNIStatusItem::addEntries(DbusmenuMenuitem* parent, StatusMenu& menu)
{
    for (auto& row : menu) {
        auto item = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
        auto* menuItem = item.get();
        if (row.kind == StatusMenuItem::Kind::Separator) {
            dbusmenu_menuitem_property_set(menuItem, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
            dbusmenu_menuitem_child_append(parent, menuItem);
            continue;
        }
        dbusmenu_menuitem_property_set(menuItem, DBUSMENU_MENUITEM_PROP_LABEL, label(row.title).c_str());
        dbusmenu_menuitem_property_set_bool(
            menuItem, DBUSMENU_MENUITEM_PROP_ENABLED, row.enabled == StatusMenuItem::Enabled::Yes);
        // An item without a tick gets no toggle properties, so it shows as a plain entry and not
        // as an unchecked box.
        if (row.tick == StatusMenuItem::Tick::On) {
            dbusmenu_menuitem_property_set(
                menuItem, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
            dbusmenu_menuitem_property_set_int(
                menuItem, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE, DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED);
        }
        if (auto* shortcut = shortcutVariant(row.shortcut))
            dbusmenu_menuitem_property_set_variant(menuItem, DBUSMENU_MENUITEM_PROP_SHORTCUT, shortcut);
        dbusmenu_menuitem_child_append(parent, menuItem);
        // A row that opens a submenu gets no Entry: its own id and action are not used, and its
        // item is kept alive by the parent.
        if (!row.submenu.empty()) {
            dbusmenu_menuitem_property_set(
                menuItem, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY, DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
            addEntries(menuItem, row.submenu);
            continue;
        }
        // The raw menuItem pointer stays valid when item is moved into the entry, since the move
        // changes the holder and not the object.
        Entry entry;
        entry.activation = SignalConnection(
            menuItem, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(entryActivated), this);
        entry.item = std::move(item);
        entry.id = std::move(row.id);
        entry.action = std::move(row.action);
        entry.enabled = row.enabled == StatusMenuItem::Enabled::Yes;
        m_entries.push_back(std::move(entry));
    }
}

void SNIStatusItem::dropEntries()
{
    m_entries.clear();
}

void SNIStatusItem::entryActivated(DbusmenuMenuitem* menuItem, guint, gpointer data)
{
    auto* item = static_cast<SNIStatusItem*>(data);
    // The pointer identifies the entry, so titles and ids may repeat within a menu.
    for (auto& entry : item->m_entries) {
        if (entry.item.get() != menuItem)
            continue;
        // The host is told which entries are disabled, but it is another process and may send the
        // activation anyway.
        if (!entry.enabled)
            return;
        // The action and the listeners run on a turn of their own: either may replace the menu or destroy
        // the item.
        item->m_queue.post([self = item->m_weakFactory.handle(), id = entry.id, action = entry.action] {
            // Checked twice: an item destroyed before this turn runs no action, and one destroyed
            // by its own action emits no signal. The id and action are copies, so they still work
            // if the menu was replaced in the meantime.
            if (!self.get())
                return;
            if (action)
                action();
            if (auto* statusItem = self.get())
                statusItem->menuItemChosen.emit(id);
        });
        return;
    }
}

} // namespace zembrio
