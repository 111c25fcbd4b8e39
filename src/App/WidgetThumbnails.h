// The one cache of widget pictures: each copy's thumbnail in its own theme and theme previews of a copy in a
// chosen theme, each in the light or dark appearance. A picture is rendered offscreen once, kept in memory
// while the app runs and written as a PNG into the "Thumbnails" folder, so that it is read back instead of
// rendered again for as long as nothing that enters its key changed. The files are read, written and pruned
// on a serial work queue, in the order they were asked for. Main thread only.
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/WorkQueue.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"
#include "Widgets/JSONValue.h"
#include "Widgets/WidgetCopies.h"
#include "Widgets/WidgetTheme.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zembrio {

class WidgetStore;

// A PNG picture, with the size its header gives in pixels.
struct ThumbnailImage {
    std::string png;
    int width { 0 };
    int height { 0 };

    // The picture of PNG data with a readable header; none for anything else.
    static std::optional<ThumbnailImage> decode(std::string png);
    // The picture in a PNG file of at most maximumFileSize bytes; none when it cannot be read or is no PNG.
    static std::optional<ThumbnailImage> read(const std::filesystem::path&);
    static constexpr std::uintmax_t maximumFileSize = 32 * 1024 * 1024;
};

enum class ThumbnailAppearance { Light, Dark };

// One offscreen render of a widget.
struct ThumbnailRequest {
    std::filesystem::path root; // the folder the entry is resolved against
    std::filesystem::path widgetsFolder;
    std::string entry; // the widget's path relative to the root
    std::map<std::string, JSONValue> settings;
    WidgetTheme theme { WidgetTheme::Frosted };
    double settle { 0 }; // seconds the widget runs before its picture is taken
    ThumbnailAppearance appearance { ThumbnailAppearance::Light };
};

// Renders widgets offscreen; the app's renders the preview renderer's pages.
class ThumbnailRenderer {
public:
    virtual ~ThumbnailRenderer() = default;
    // Calls back once, later, on the main loop, with the picture as PNG, or none when there is none.
    virtual void render(ThumbnailRequest, std::function<void(std::optional<std::string> png)>) = 0;
};

struct WidgetThumbnailsServices {
    ThumbnailRenderer& renderer;
    // The "Thumbnails" folder inside the support folder.
    std::filesystem::path folder;
    // A serial queue for the files, whose results come back through the main queue.
    WorkQueue& files;
    MainQueue& queue;
};

class WidgetThumbnails {
public:
    using Appearance = ThumbnailAppearance;

    static constexpr int maximumRenders = 3;
    static constexpr double thumbnailSettle = 1.2;
    static constexpr double themePreviewSettle = 0.45;

    explicit WidgetThumbnails(WidgetThumbnailsServices);
    WidgetThumbnails(const WidgetThumbnails&) = delete;
    WidgetThumbnails& operator=(const WidgetThumbnails&) = delete;

    // Keys: 16 lower-case hexadecimal digits of the SHA-256 of the widget file's path, its modification time,
    // the copy's saved settings and the theme, then "-light" or "-dark".
    static std::string key(const WidgetStore&, const WidgetCopy&, WidgetTheme, Appearance);
    // The key of the copy's thumbnail, in the copy's effective theme.
    static std::string token(const WidgetCopy&, const WidgetStore&, Appearance);
    // The copy id, "|theme|" and the theme's raw value.
    static std::string themeImageID(const WidgetCopy&, WidgetTheme);
    static std::string themeToken(WidgetTheme, const WidgetCopy&, const WidgetStore&, Appearance);
    // Every character but a letter, a number, "-" and "_" (in the Unicode sense) as "_".
    static std::string safe(std::string_view imageID);
    // The text hashed for a key: path, "|", time, "|", settings JSON, "|", theme raw value.
    static std::string keyText(
        const std::filesystem::path& file, double modified, const std::string& settingsJSON, WidgetTheme);
    // The time as the shortest decimal that reads back as the same number, always with a fraction ("0.0").
    static std::string timeText(double);

    // Asks for the copy's thumbnail, or a theme preview of it. A request whose key is the one asked for last
    // for the picture does nothing: the picture is there, on its way or failed. The widget's own preview or
    // the key's file is looked for first, off the main thread; a render is asked for when neither is there.
    void load(const WidgetCopy&, WidgetStore&, Appearance);
    void loadTheme(WidgetTheme, const WidgetCopy&, WidgetStore&, Appearance);

    const ThumbnailImage* image(const std::string& copyID) const;
    const ThumbnailImage* themedImage(const std::string& imageID) const;
    bool failed(const std::string& imageID) const { return m_failed.contains(imageID); }
    // Emitted with the image id whose picture arrived or failed.
    Signal<const std::string&> changed;

    std::filesystem::path file(const std::string& imageID, const std::string& key) const;
    const std::filesystem::path& folder() const { return m_services.folder; }
    int active() const { return m_active; }
    std::size_t queued() const { return m_queue.size(); }

    // The widget's own "preview.png", for a widget whose file is inside a folder named "….widget".
    static std::optional<std::filesystem::path> bundledPreview(const WidgetStore&, const WidgetCopy&);

private:
    struct Job {
        std::string key;
        std::string imageID;
        WidgetCopy copy;
        WidgetStore* store;
        WidgetTheme theme;
    };

    void load(const WidgetCopy&, WidgetStore&, WidgetTheme, Appearance, const std::string& imageID);
    void read(Job, std::optional<ThumbnailImage>, bool wasFailed);
    void renderNext();
    void finished(const Job&, std::optional<std::string> png);
    // Writes the picture as the image id's one file, removing its earlier ones; failures are ignored. Runs on
    // the files' queue.
    static void save(const std::filesystem::path& folder, const std::filesystem::path& file,
        const std::string& imageID, const std::string& png);
    bool current(const Job& job) const;

    WidgetThumbnailsServices m_services;
    std::map<std::string, ThumbnailImage> m_images;
    std::map<std::string, ThumbnailImage> m_themedImages;
    std::set<std::string> m_failed;
    std::map<std::string, std::string> m_keys;
    std::deque<Job> m_queue;
    int m_active { 0 };
    WeakHandleFactory<WidgetThumbnails> m_weakFactory { *this };
};

} // namespace zembrio
