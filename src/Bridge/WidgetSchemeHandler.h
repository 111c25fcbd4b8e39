// The answerer of every request of a widget page's URL scheme "zembrio" with the host "app": the runtime
// files, widget files under named root folders, and the picture, icon, artwork and capture routes.
#pragma once

#include "Bridge/IconRenderer.h"
#include "Bridge/UserImage.h"
#include "Platform/MainQueue.h"
#include "Platform/SchemeTask.h"
#include "System/NowPlayingArtwork.h"
#include "System/PhotoLibrary.h"
#include "System/ScreenCaptureFrames.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

// What the icon and picture routes draw and read with, shared by every page's handler. A route whose
// service is absent answers 404 the way it does when its source has nothing.
struct SchemePictures {
    std::shared_ptr<IconRenderer> icons;
    std::shared_ptr<const UserImage> userImages;
    // Where pictures read off the main thread are answered; it must outlive those reads.
    MainQueue* mainQueue { nullptr };
    // Runs a picture's read off the main thread; a detached thread of its own when empty.
    std::function<void(std::function<void()>)> runInBackground;
    // The now-playing cover image; without it the artwork route answers 404, as when nothing plays.
    std::shared_ptr<const NowPlayingArtwork> artwork;
    // The photo library, whose thumbnails are made off the main thread like user pictures; without it the
    // photo route answers 404.
    std::shared_ptr<PhotoLibrary> photos;
    // The screen-capture source's latest frame; without it the capture route answers 404, as before a frame.
    std::shared_ptr<const ScreenCaptureFrameStore> captureFrames;

    // Whether every route has what it draws and reads with (a background runner is optional).
    bool isComplete() const { return icons && userImages && mainQueue; }
};

// Whether the routes of personal things are served: user pictures, photo thumbnails, now-playing artwork,
// capture frames and file icons. Without them each answers 404 as when there is nothing; app icons, symbols
// and files keep being served.
enum class ServePersonalResources { No, Yes };

class WidgetSchemeHandler {
public:
    // Root name (one path segment: "widgets", "community", "preview") to the folder whose files it serves.
    using Roots = std::map<std::string, std::filesystem::path>;

    // The roots are asked for afresh on every file request, so a change of folder takes effect at once. The
    // runtime files are served flat from the runtime folder.
    WidgetSchemeHandler(std::function<Roots()> roots, std::filesystem::path runtimeFolder,
        SchemePictures = {}, ServePersonalResources = ServePersonalResources::Yes);
    // The roots "widgets" and "community", each folder asked for on every use.
    WidgetSchemeHandler(std::function<std::filesystem::path()> widgetsFolder,
        std::function<std::filesystem::path()> communityFolder, std::filesystem::path runtimeFolder,
        SchemePictures = {});

    // Answers one request of the page: a user picture or a photo thumbnail later, from the main queue, once
    // it has been read and encoded off the main thread; every other route at once.
    void start(const std::shared_ptr<SchemeTask>&) const;
    // The answer to an address, every route answered at once (a user picture read on the calling thread).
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
    // The answer of the picture route: the bytes with their type, or the failure's status and sentence.
    static SchemeResponse pictureAnswer(const Result<UserImage::Loaded, UserImage::Failure>&);
    // The answer of the photo route for the path's last component and the "size" query value.
    static SchemeResponse photoAnswer(
        PhotoLibrary*, std::string_view component, const std::optional<std::string>& size);

    std::function<Roots()> m_roots;
    std::filesystem::path m_runtimeFolder;
    SchemePictures m_pictures;
    ServePersonalResources m_personal;
};

} // namespace zembrio
