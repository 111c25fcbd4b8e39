// Opening addresses with g_app_info_launch_default_for_uri_async and showing files through the file manager's
// bus interface, failures written to the log.
#include "Platform/Linux/GioWorkspace.h"

#include "Support/GLibPtr.h"
#include "Support/Log.h"
#include "Support/Text.h"

#include <gio/gio.h>
#include <memory>

namespace zembrio {

namespace {

void launched(GObject*, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<std::string> address(static_cast<std::string*>(data));
    GUniqueOutPtr<GError> error;
    if (!g_app_info_launch_default_for_uri_finish(result, error.out()))
        logLine("Couldn't open " + *address + ": ", error ? error->message : "");
}

// The file manager's interface on the session bus, which file managers of every desktop offer.
constexpr const char* fileManagerName = "org.freedesktop.FileManager1";
constexpr const char* fileManagerPath = "/org/freedesktop/FileManager1";
// A file manager that is not running is started by the bus; a reply later than this counts as none.
constexpr int fileManagerTimeout = 5000;

// The file shown, with its address for the call and the folder's address for the fallback.
struct Reveal {
    std::string fileURI;
    std::string folderURI;
};

void openFolder(std::unique_ptr<Reveal> reveal)
{
    auto owned = std::make_unique<std::string>(reveal->folderURI);
    const char* text = owned->c_str();
    g_app_info_launch_default_for_uri_async(text, nullptr, nullptr, launched, owned.release());
}

void shown(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GUniqueOutPtr<GError> error;
    GUniquePtr<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    if (!reply)
        openFolder(std::move(reveal));
}

void gotBus(GObject*, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GUniqueOutPtr<GError> error;
    GObjectPtr<GDBusConnection> bus
        = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, error.out()));
    if (!bus) {
        openFolder(std::move(reveal));
        return;
    }
    const char* uris[] = { reveal->fileURI.c_str(), nullptr };
    GVariant* parameters = g_variant_new("(^ass)", uris, "");
    g_dbus_connection_call(bus.get(), fileManagerName, fileManagerPath, fileManagerName, "ShowItems",
        parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, fileManagerTimeout, nullptr, shown, reveal.release());
}

std::string fileURI(const std::filesystem::path& path)
{
    GUniquePtr<char> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? uri.get() : std::string();
}

} // namespace

void GioWorkspace::reveal(const std::filesystem::path& file)
{
    auto reveal = std::make_unique<Reveal>(Reveal { fileURI(file), fileURI(file.parent_path()) });
    if (reveal->fileURI.empty() || reveal->folderURI.empty()) {
        logLine("Couldn't show " + file.string() + ": ", "it is not an absolute path.");
        return;
    }
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, gotBus, reveal.release());
}

void GioWorkspace::open(const std::string& address)
{
    std::string uri = address;
    if (auto colon = uri.find(':'); colon != std::string::npos)
        uri = asciiLower(uri.substr(0, colon)) + uri.substr(colon);
    auto owned = std::make_unique<std::string>(uri);
    const char* text = owned->c_str();
    g_app_info_launch_default_for_uri_async(text, nullptr, nullptr, launched, owned.release());
}

} // namespace zembrio
