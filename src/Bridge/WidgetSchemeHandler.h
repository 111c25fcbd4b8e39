// The answerer of every request of a widget page's URL scheme "zembrio" with the host "app": the runtime
// files, widget files under named root folders, and the picture, icon, artwork and capture routes.
#pragma once

#include "Platform/SchemeTask.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

class WidgetSchemeHandler {
public:
    // Root name (one path segment: "widgets", "community", "preview") to the folder whose files it serves.
    using Roots = std::map<std::string, std::filesystem::path>;

    // The roots are asked for afresh on every file request, so a change of folder takes effect at once. The
    // runtime files are served flat from the runtime folder.
    WidgetSchemeHandler(std::function<Roots()> roots, std::filesystem::path runtimeFolder);
    // The roots "widgets" and "community", each folder asked for on every use.
    WidgetSchemeHandler(std::function<std::filesystem::path()> widgetsFolder,
        std::function<std::filesystem::path()> communityFolder, std::filesystem::path runtimeFolder);

    // Answers one request of the page.
    void start(const std::shared_ptr<SchemeTask>&) const;
    // The answer to an address, for the routes that answer at once.
    SchemeResponse answer(std::string_view url) const;

    // The file a "zembrio://app" address names: a runtime file (a single name after "/runtime/"), or a file
    // inside the root its path begins with. Nothing for another scheme or host, a path under no root, an
    // empty rest, a path that leaves its root (parent segments, plain or percent-encoded, or a symbolic link
    // that leads outside), a missing file or a folder.
    static std::optional<std::filesystem::path> fileURL(
        std::string_view url, const Roots&, const std::filesystem::path& runtimeFolder);
    // The content type by the file's extension, in lower case.
    static std::string mimeType(const std::filesystem::path&);

private:
    std::function<Roots()> m_roots;
    std::filesystem::path m_runtimeFolder;
};

} // namespace zembrio
