// Installed desktop apps through GAppInfo.
#include "UI/GioAppCatalog.h"

#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <algorithm>
#include <gio/gio.h>

namespace zembrio {

namespace {

// Desktop-file ids are short; a longer stored text names no app.
constexpr std::size_t longestId = 255;

// Reads the id without a null check, so callers must pass only infos that have one, as listed()
// does.
InstalledApp appOf(GAppInfo* info)
{
    InstalledApp app;
    app.id = g_app_info_get_id(info);
    const char* name = g_app_info_get_display_name(info);
    // An app without a display name is shown under its id.
    app.name = validUTF8(name ? name : app.id);
    if (GIcon* icon = g_app_info_get_icon(info)) {
        // GIO returns null for an icon it cannot write as text; the icon field is then left as it
        // was.
        GUniquePtr<char> text(g_icon_to_string(icon));
        if (text)
            app.icon = text.get();
    }
    return app;
}

enum class ShownOnly { No, Yes };

// Every installed app GIO lists; those hidden from the desktop's menus too unless told otherwise.
std::vector<InstalledApp> listed(ShownOnly shownOnly)
{
    GUniquePtr<GList> infos(g_app_info_get_all());
    // g_app_info_get_all gives the caller a reference to each info as well as the list, so every
    // element is adopted here.
    std::vector<GObjectPtr<GAppInfo>> held;
    for (GList* item = infos.get(); item; item = item->next)
        held.push_back(GObjectPtr<GAppInfo>::adopt(G_APP_INFO(item->data)));
    std::vector<InstalledApp> found;
    for (const auto& info : held) {
        if (g_app_info_get_id(info.get())
            && (shownOnly == ShownOnly::No || g_app_info_should_show(info.get())))
            found.push_back(appOf(info.get()));
    }
    return found;
}

} // namespace

std::vector<InstalledApp> GioAppCatalog::apps()
{
    auto found = listed(ShownOnly::Yes);
    std::sort(
        found.begin(), found.end(), [](const auto& a, const auto& b) { return naturalLess(a.name, b.name); });
    return found;
}

// Looks among the hidden apps as well, so an id that apps() leaves out can still be found. An id
// of 255 bytes is looked up, one of 256 is not.
std::optional<InstalledApp> GioAppCatalog::app(std::string_view id)
{
    if (id.empty() || id.size() > longestId)
        return std::nullopt;
    for (auto& app : listed(ShownOnly::No)) {
        if (app.id == id)
            return app;
    }
    return std::nullopt;
}

} // namespace zembrio
