// Times how long a started widget store takes, over a widgets folder of 2,000 widgets, from saving one widget
// file to asking for that widget's reload, against a bare scan of the same folders, and prints the ratio of
// what the store adds beyond its debounce to the bare scan.
#include "AI/AIKeyStore.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Testing/MemoryKeyStore.h"
#include "Support/NotificationCenter.h"
#include "Support/UserDefaults.h"
#include "Widgets/WidgetDiscovery.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zembrio;

namespace {

// Together with the two counts below it fixes the tree at 1,000 + 1,000 + 50 widget entry files.
constexpr int topLevelWidgets = 1000; // "Widget 0001.jsx", ...
constexpr int folderWidgets = 1000; // "Folder 0001.widget/index.jsx" with a stylesheet beside it
constexpr int communityWidgets = 50;
constexpr int rounds = 7;

using Clock = std::chrono::steady_clock;

// Pads the number with zeros to at least four digits, so "Widget ", 500 and ".jsx" give "Widget
// 0500.jsx". A result longer than 63 characters would be cut short.
std::string numbered(const char* prefix, int number, const char* suffix)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d%s", prefix, number, suffix);
    return name;
}

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

void makeTree(const fs::path& widgets, const fs::path& community)
{
    for (int number = 1; number <= topLevelWidgets; ++number)
        writeFile(widgets / numbered("Widget ", number, ".jsx"), "export const render = () => null;\n");
    for (int number = 1; number <= folderWidgets; ++number) {
        auto folder = widgets / numbered("Folder ", number, ".widget");
        writeFile(folder / "index.jsx", "export const render = () => null;\n");
        writeFile(folder / "style.css", "div { color: red; }\n");
    }
    for (int number = 1; number <= communityWidgets; ++number)
        writeFile(community / numbered("Community ", number, "") / "index.jsx",
            "export const render = () => null;\n");
}

// Runs the default main context until nothing is ready, so that one round's events do not reach the next.
void drainMainContext()
{
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

} // namespace

int main()
{
    // mkdtemp replaces the six X characters in place, so the string holds the real folder's path
    // only after the call succeeds.
    std::string pattern = (fs::temp_directory_path() / "zembrio-rescan-bench-XXXXXX").native();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path root = pattern;
    fs::path widgetsFolder = root / "widgets";
    fs::path communityFolder = root / "community";
    makeTree(widgetsFolder, communityFolder);

    UserDefaults defaults(root / "defaults.json");
    GLibMainQueue queue;
    NotificationCenter notifications;
    double reloadAt = -1;
    std::size_t widgetCount = 0;
    // Starts huge so that the first measured round replaces it; it keeps this value when every
    // round times out, which is why that case is printed apart.
    double eventToReload = 1e300;
    int missed = 0;
    {
        // The inner block destroys the store before the bare scans are timed, while the defaults,
        // queue and notifications it was given are still alive.
        WidgetStore store(widgetsFolder, communityFolder, root / "widget-settings.json", inMemoryKeyStore(),
            WidgetStoreServices { defaults, queue, notifications });
        // The handler ignores which widgets are named, so any reload request ends the round.
        auto reloads = store.reloadRequested.connect(
            [&](const std::optional<WidgetStore::WidgetIDs>&) { reloadAt = queue.now(); });
        store.start();
        widgetCount = store.widgets().size();

        // 1000 / 2 picks "Widget 0500.jsx", which makeTree has already written, so each round
        // changes a known widget instead of adding one.
        auto changed = widgetsFolder / numbered("Widget ", topLevelWidgets / 2, ".jsx");
        for (int round = 0; round < rounds; ++round) {
            // Draining comes before the reset because a late reload from the previous round would
            // set reloadAt again and end this round at once.
            drainMainContext();
            reloadAt = -1;
            bool gaveUp = false;
            // The loop below blocks until an event arrives; this timer wakes it when no reload
            // comes.
            auto safety = queue.schedule(10, [&] { gaveUp = true; });
            double writtenAt = queue.now();
            // The temporary stream closes at the end of this statement, so the text is in the file
            // before the wait begins. The round number makes the content differ each time.
            std::ofstream(changed) << "export const render = () => " << round << ";\n";
            while (reloadAt < 0 && !gaveUp)
                g_main_context_iteration(nullptr, TRUE);
            if (gaveUp) {
                ++missed;
                continue;
            }
            // Keeps the fastest round, in milliseconds: a save at 12.10 s and a reload at 12.35 s
            // count as 250.
            eventToReload = std::min(eventToReload, (reloadAt - writtenAt) * 1000);
        }
    }

    double bareRescan = 1e300;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        auto user = WidgetDiscovery::scan(widgetsFolder, Widget::Source::User);
        auto community = WidgetDiscovery::scan(communityFolder, Widget::Source::Community);
        std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
        bareRescan = std::min(bareRescan, elapsed.count());
        // A differing count is only reported, but it means the ratio compares unequal work.
        if (user.size() + community.size() != widgetCount)
            std::printf("  (the bare scan found %zu widgets)\n", user.size() + community.size());
    }

    const double debounce = WidgetStore::rescanDelay * 1000;
    std::printf("RescanBench: %zu widgets (%d in the widgets folder, %d community), one file saved\n",
        widgetCount, topLevelWidgets + folderWidgets, communityWidgets);
    if (missed == rounds) {
        std::printf("  the store never asked for a reload\n");
    } else {
        std::printf("  file event to reload         %8.2f ms (best of %d%s)\n", eventToReload, rounds,
            missed ? ", some rounds timed out" : "");
        std::printf("  debounce included             %8.2f ms\n", debounce);
        std::printf("  event to reload - debounce    %8.2f ms\n", eventToReload - debounce);
        std::printf("  bare rescan (both folders)    %8.2f ms (best of %d)\n", bareRescan, rounds);
        // With 130 ms to the reload, a debounce of 100 ms and a rescan of 20 ms, this prints 1.50.
        std::printf("  (event - debounce)/rescan     %8.2f\n", (eventToReload - debounce) / bareRescan);
    }

    std::error_code error;
    // The error_code overload reports failure without throwing, so a failed cleanup does not
    // change the exit code.
    fs::remove_all(root, error);
    // Fails only when no round saw a reload; a few missed rounds still count as success.
    return missed == rounds ? 1 : 0;
}
