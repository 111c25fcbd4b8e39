// Opening addresses with g_app_info_launch_default_for_uri_async, failures written to the log.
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

} // namespace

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
