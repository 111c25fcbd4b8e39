// Runs secret-tool through GLib's process spawning and parses its listing.
#include "KeyringTestSupport.h"

#include <glib.h>

#include <memory>
#include <sstream>

namespace zembrio {

namespace {

// Spawns a command, waits for it to end and turns its standard output into values the tests can
// compare. Both keyring queries go through runProgram: keyringItems treats a failed run as an
// empty listing, while secretToolLookup hands the missing value on to its caller. The output
// buffer that GLib allocates is released with g_free, through this deleter.
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

} // namespace

std::optional<std::string> runProgram(const std::vector<std::string>& arguments)
{
    std::vector<gchar*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<gchar*>(argument.c_str()));
    // GLib finds the end of the array by this null. The pointers before it borrow from arguments,
    // which outlives the call.
    argv.push_back(nullptr);

    gchar* output = nullptr;
    gint waitStatus = 0;
    gboolean spawned = g_spawn_sync(nullptr, argv.data(), nullptr,
        GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, &output, nullptr,
        &waitStatus, nullptr);
    std::unique_ptr<gchar, GFree> ownedOutput(output);
    if (!spawned || !g_spawn_check_wait_status(waitStatus, nullptr))
        return std::nullopt;
    return std::string(output ? output : "");
}

std::vector<KeyringItem> keyringItems(const std::string& service, const std::string& account)
{
    std::vector<KeyringItem> items;
    std::istringstream listing(
        runProgram({ "secret-tool", "search", "--all", "service", service, "account", account })
            .value_or(""));
    // Each item starts with its path in brackets, followed by "label = ..." and "secret = ..." lines.
    for (std::string line; std::getline(listing, line);) {
        // Fields go to the latest bracketed item, so those before the first one are dropped.
        if (line.starts_with("["))
            items.emplace_back();
        else if (!items.empty() && line.starts_with("label = "))
            items.back().label = line.substr(8);
        else if (!items.empty() && line.starts_with("secret = "))
            items.back().secret = line.substr(9);
    }
    return items;
}

std::optional<std::string> secretToolLookup(const std::string& service, const std::string& account)
{
    return runProgram({ "secret-tool", "lookup", "service", service, "account", account });
}

} // namespace zembrio
