// The model behind the gallery's Classic tab: the classic catalogue as shown (the cache first, then the
// download, newest first), whether a load runs and why the last one failed, and the install state of each
// classic widget installed or tried in this run of the app.
#pragma once

#include "Gallery/GalleryClient.h"
#include "Gallery/WidgetInstaller.h"
#include "Support/Result.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class Downloader;

// What the model borrows; everything outlives it.
struct GalleryModelServices {
    Downloader& downloader;
    std::string catalogURL;
    std::filesystem::path cacheFile;
    // Moves a folder to the Trash, or says why it could not.
    std::function<Status(const std::filesystem::path&)> trash;
};

// Main thread only.
class GalleryModel {
public:
    struct InstallState {
        enum class Kind { Installing, Installed, Failed };
        Kind kind { Kind::Installing };
        std::optional<InstallResult> result; // when installed
        std::string message; // when failed

        static InstallState installing() { return {}; }
        static InstallState installed(InstallResult result)
        {
            return { Kind::Installed, std::move(result), {} };
        }
        static InstallState failed(std::string message)
        {
            return { Kind::Failed, std::nullopt, std::move(message) };
        }
        bool operator==(const InstallState&) const = default;
    };
    enum class Property { Widgets, IsLoading, LoadError, Installs };
    enum class Force { No, Yes };

    explicit GalleryModel(GalleryModelServices);

    const std::vector<GalleryWidget>& widgets() const { return m_widgets; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<std::string>& loadError() const { return m_loadError; }
    const std::map<std::string, InstallState>& installs() const { return m_installs; }

    // Shows the cache when nothing is shown yet, then downloads the catalogue unless a load runs and the
    // load is not forced. A failure lands in loadError and keeps what is shown.
    void load(Force);
    // Downloads and installs the widget's archive into the folder; the outcome lands in installs().
    void install(const GalleryWidget&, const std::filesystem::path& folder);
    // Moves an installed widget's folder to the Trash; nothing unless it is installed.
    void remove(const GalleryWidget&);

    // Newest first by modifiedAt (none counts as 0), equal ones in catalogue order.
    static std::vector<GalleryWidget> sorted(std::vector<GalleryWidget>);

    Signal<Property> changed;

private:
    void setWidgets(std::vector<GalleryWidget>);
    void setInstall(const std::string& id, std::optional<InstallState>);

    GalleryModelServices m_services;
    std::vector<GalleryWidget> m_widgets;
    bool m_isLoading { false };
    std::optional<std::string> m_loadError;
    std::map<std::string, InstallState> m_installs;
    WeakHandleFactory<GalleryModel> m_weakFactory { *this };
};

} // namespace zembrio
