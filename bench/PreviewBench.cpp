// Times a widget preview as the app makes one, on a headless X server of its own: the Weather card of
// bench/preview is rendered by a new PreviewRenderer each time, in the real runtime page in the preview
// pages' own web context, from the render call to the completion with its picture, less the thumbnails'
// settle time. The reference is Chromium's headless screenshot of the same card saved as static HTML, each a
// whole process run with a fresh profile. Prints the cold render, the warm median, Chromium's median and
// their ratio. Pass a count of warm renders and Chromium runs to change the default 10, and a folder to keep
// both pictures in (they go with the throwaway home otherwise).
//
// The warm renders follow one another as a gallery's thumbnails do, so each new page starts while the last
// one's web process is ending and its storage is cleared; that is part of what they cost.
#include "Bridge/FetchGovernor.h"
#include "Bridge/PreviewRenderer.h"
#include "Bridge/WidgetFetcher.h"
#include "HeadlessDisplay.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/WebKitDesktopSurface.h"
#include "Platform/Linux/WebKitPreviewPages.h"
#include "Platform/Testing/EmptySystemHub.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "Support/GLibPtr.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zembrio;

namespace {

constexpr double settle = 0.45; // the thumbnails' short settle
constexpr auto chromiumBound
    = std::chrono::seconds(60); // a run still going then is ended and counts as failed

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// One render by a new renderer: its time in milliseconds less the settle time, and its picture; nothing
// (with the reason printed) when it has no picture or met errors.
struct Render {
    double milliseconds { 0 };
    PagePicture picture;
};

std::optional<Render> renderOnce(PreviewServices services, const fs::path& root, const fs::path& widgets)
{
    auto renderer = PreviewRenderer::make(std::move(services), root, widgets, PreviewAppearance::App);
    std::optional<WidgetPreview> result;
    Clock::time_point end;
    auto start = Clock::now();
    renderer->render("Weather.jsx", {}, WidgetTheme::Frosted, settle, [&](WidgetPreview preview) {
        end = Clock::now();
        result = std::move(preview);
    });
    if (!waitUntil([&] { return result.has_value(); })) {
        std::fprintf(stderr, "PreviewBench: the render never completed\n");
        return std::nullopt;
    }
    for (const std::string& error : result->errors)
        std::fprintf(stderr, "PreviewBench: the widget met an error: %s\n", error.c_str());
    if (!result->image || result->image->png.empty())
        std::fprintf(stderr, "PreviewBench: the render gave no picture\n");
    if (!result->errors.empty() || !result->image || result->image->png.empty())
        return std::nullopt;
    return Render { Milliseconds(end - start).count() - settle * 1000, std::move(*result->image) };
}

// Debian's Chromium, or the one CHROMIUM names, as for the runtime page's tests.
std::string chromiumPath()
{
    const char* named = std::getenv("CHROMIUM");
    return named && *named ? named : "/usr/bin/chromium";
}

// One `chromium --headless --screenshot` of the page with a profile folder of its own, timed from the spawn
// to the process's end; nothing (with the reason printed) when it fails or leaves no picture.
std::optional<double> screenshotOnce(const fs::path& page, const fs::path& picture, const fs::path& profile)
{
    fs::create_directories(profile);
    fs::remove(picture);
    std::string screenshot = "--screenshot=" + picture.native();
    std::string userData = "--user-data-dir=" + profile.native();
    std::string address = "file://" + page.native();
    GUniqueOutPtr<GError> error;
    auto start = Clock::now();
    auto process = GObjectPtr<GSubprocess>::adopt(g_subprocess_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
        error.out(), chromiumPath().c_str(), "--headless", "--no-sandbox", screenshot.c_str(),
        "--window-size=900,700", "--hide-scrollbars", userData.c_str(), address.c_str(), nullptr));
    if (!process) {
        std::fprintf(stderr, "PreviewBench: chromium did not start: %s\n", error ? error->message : "");
        return std::nullopt;
    }
    // The callback always runs before this returns: a process past the bound is ended and waited for.
    bool ended = false;
    g_subprocess_wait_async(
        process.get(), nullptr,
        [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &ended);
    waitUntil([&] { return ended; }, chromiumBound);
    auto end = Clock::now();
    if (!ended) {
        g_subprocess_force_exit(process.get());
        waitUntil([&] { return ended; }, chromiumBound);
        std::fprintf(stderr, "PreviewBench: chromium was still running after %lld s\n",
            static_cast<long long>(chromiumBound.count()));
        return std::nullopt;
    }
    std::error_code noSize;
    if (!g_subprocess_get_if_exited(process.get()) || g_subprocess_get_exit_status(process.get()) != 0
        || fs::file_size(picture, noSize) == 0 || noSize) {
        std::fprintf(stderr, "PreviewBench: chromium left no picture\n");
        return std::nullopt;
    }
    std::error_code ignored;
    fs::remove_all(profile, ignored);
    return Milliseconds(end - start).count();
}

int measure(const fs::path& home, int runs)
{
    GLibMainQueue queue;
    ShellRunner shell(queue, [] { return ShellRunner::Environment { { "PATH", "/usr/bin:/bin" } }; });
    EmptySystemHub hub;
    NetworkAccess network;
    RecordingWorkspace workspace;
    FetchGovernor fetches;
    WidgetFetcher fetcher(queue);
    const fs::path root = home / "preview";
    const fs::path widgets = home / "widgets";
    const fs::path community = home / "community";
    for (const fs::path& folder : { root, widgets, community })
        fs::create_directories(folder);
    fs::copy_file(fs::path(ZEMBRIO_PREVIEW_FIXTURES) / "Weather.jsx", root / "Weather.jsx");

    // The pages are made once, as the app makes them; each render has a renderer of its own.
    WebKitPreviewPages pages;
    PreviewServices services { queue, { hub, network, shell, workspace, fetches, fetcher, queue }, pages,
        ZEMBRIO_RUNTIME_FOLDER, nullptr, community };
    std::optional<Render> cold = renderOnce(services, root, widgets);
    if (!cold)
        return 1;
    std::vector<double> warm;
    std::optional<Render> last;
    for (int run = 0; run < runs; ++run) {
        last = renderOnce(services, root, widgets);
        if (!last)
            return 1;
        warm.push_back(last->milliseconds);
    }
    const fs::path rendered = home / "Weather-preview.png";
    if (!writeFile(rendered, last->picture.png)) {
        std::fprintf(stderr, "PreviewBench: cannot write %s\n", rendered.c_str());
        return 1;
    }
    std::printf("PreviewBench: the Weather card previewed by a new PreviewRenderer each time, settle %.0f ms "
                "taken off, against chromium --headless --screenshot of its static HTML\n",
        settle * 1000);
    std::printf("  preview picture              %d x %d points, %zu bytes of PNG (Weather-preview.png)\n",
        last->picture.width, last->picture.height, last->picture.png.size());
    std::printf("  preview, cold                %8.1f ms\n", cold->milliseconds);
    std::printf(
        "  preview, warm                %8.1f ms median of %d, one after another\n", median(warm), runs);

    if (!fs::exists(chromiumPath())) {
        std::printf("  chromium: skipped, %s is missing\n", chromiumPath().c_str());
        return 0;
    }
    const fs::path page = home / "Weather.html";
    fs::copy_file(fs::path(ZEMBRIO_PREVIEW_FIXTURES) / "Weather.html", page);
    const fs::path screenshot = home / "Weather-chromium.png";
    std::vector<double> chromiumRuns;
    for (int run = 0; run < runs; ++run) {
        std::optional<double> time
            = screenshotOnce(page, screenshot, home / ("chromium-profile-" + std::to_string(run)));
        if (!time)
            return 1;
        chromiumRuns.push_back(*time);
    }
    std::printf("  chromium picture             900 x 700 pixels, %ju bytes of PNG (Weather-chromium.png)\n",
        static_cast<std::uintmax_t>(fs::file_size(screenshot)));
    std::printf("  chromium --screenshot        %8.1f ms median of %d, a fresh profile each run\n",
        median(chromiumRuns), runs);
    std::printf("  warm preview %.1f ms / chromium %.1f ms: %.2f (target: faster than chromium)\n",
        median(warm), median(chromiumRuns), median(warm) / median(chromiumRuns));
    return 0;
}

// Copies both pictures into the folder asked for, if any, so that they can be looked at after the run.
void keepPictures(const fs::path& home, const char* folder)
{
    if (!folder)
        return;
    for (const char* name : { "Weather-preview.png", "Weather-chromium.png" }) {
        std::error_code error;
        if (fs::exists(home / name))
            fs::copy_file(home / name, fs::path(folder) / name, fs::copy_options::overwrite_existing, error);
        if (error)
            std::fprintf(stderr, "PreviewBench: cannot keep %s: %s\n", name, error.message().c_str());
    }
    std::printf("  pictures kept in %s\n", folder);
}

} // namespace

int main(int argc, char** argv)
{
    prepareWidgetPagePainting();
    int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    if (runs <= 0)
        runs = 10;
    const char* keep = argc > 2 ? argv[2] : nullptr;
    return runOnHeadlessDisplay("PreviewBench", [runs, keep](const fs::path& home) {
        int status = measure(home, runs);
        keepPictures(home, keep);
        return status;
    });
}
