// The running apps as the pages see them, and bringing one forward.
#include "System/AppsProvider.h"

#include "Support/GLibPtr.h"
#include "System/PayloadValues.h"

#include <glib.h>

namespace zembrio {

namespace {

// An app without a bundle id gives null instead of an empty string, which "activate" would refuse
// as an argument.
Json bundleIDValue(const RunningApp& app)
{
    return app.bundleID.empty() ? Json(nullptr) : Json(app.bundleID);
}

} // namespace

AppsProvider::AppsProvider(RunningApps& apps)
    : m_apps(apps)
{
}

void AppsProvider::start(ProviderContext context)
{
    // The change signal only asks for a refresh; sample() then reads the apps afresh, so no app
    // data is held between the two. The context may come without a refresh function, hence the
    // test.
    m_changes = m_apps.changed.connect([refresh = std::move(context.refresh)] {
        if (refresh)
            refresh();
    });
}

void AppsProvider::stop()
{
    m_changes = {};
}

void AppsProvider::sample(SampleCallback done)
{
    Json running = Json::array();
    for (const RunningApp& app : m_apps.running()) {
        if (!app.isRegular)
            continue;
        running.push_back(Json { { "name", js(app.name) }, { "bundleId", bundleIDValue(app) },
            { "pid", app.pid }, { "isActive", app.isActive }, { "isHidden", app.isHidden } });
    }
    // Stays null when no app is active. The active app is not tested for isRegular, so it can be
    // missing from the running list.
    Json frontmost(nullptr);
    if (std::optional<RunningApp> active = m_apps.active()) {
        frontmost = Json { { "name", js(active->name) }, { "bundleId", bundleIDValue(*active) },
            { "pid", active->pid }, { "icon", js(icon(*active)) } };
    }
    done(Json { { "frontmost", std::move(frontmost) }, { "running", std::move(running) } });
}

std::optional<std::string> AppsProvider::icon(const RunningApp& app)
{
    std::string key = app.bundleID.empty() ? std::to_string(app.pid) : app.bundleID;
    if (auto cached = m_icons.find(key); cached != m_icons.end())
        return cached->second;
    std::optional<std::string> png = m_apps.icon(app, iconPixels);
    // A missing or empty icon is not cached, so the next sample asks for it again; only a finished
    // address is kept.
    if (!png || png->empty())
        return std::nullopt;
    GUniquePtr<char> base64(g_base64_encode(reinterpret_cast<const guchar*>(png->data()), png->size()));
    std::string address = std::string("data:image/png;base64,") + base64.get();
    m_icons.emplace(key, address);
    return address;
}

void AppsProvider::perform(
    const std::string& action, const Json& arguments, const ActionCaller& caller, ActionCallback done)
{
    if (action != "activate")
        return done(failure(SystemError::unknownAction(name(), action)));
    // The const operator[] must not be given a missing key, so contains() is asked first.
    const Json* bundleID
        = arguments.is_object() && arguments.contains("bundleId") ? &arguments["bundleId"] : nullptr;
    if (!bundleID || !bundleID->is_string() || bundleID->get_ref<const std::string&>().empty())
        return done(failure(SystemError::invalidArgument(missingBundleIDText)));
    const std::string& id = bundleID->get_ref<const std::string&>();
    // The test is whether there is an answer, not whether it is true: an answer of false goes back
    // to the page as false and starts nothing. Only an empty optional goes on to the launch below.
    if (std::optional<bool> taken = m_apps.activate(id))
        return done(Json(*taken));
    // Starting a program is running a command: only pages that may run commands get to.
    if (caller.mayRunCommands == MayRunCommands::No || !m_apps.isInstalled(id))
        return done(failure(SystemError::failed(missingAppText(id))));
    // The callback takes done with it but not id, which is a reference into the caller's arguments
    // and may be gone by the time the launch reports.
    m_apps.launch(id, [done = std::move(done)](Status launched) {
        if (!launched)
            return done(failure(SystemError::failed(launched.error())));
        done(Json(true));
    });
}

} // namespace zembrio
