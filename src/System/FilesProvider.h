// The data source "files": no live state of its own (its payload is the empty object), and three actions for
// pages: "list" a folder, "open" a file or folder with its default application, and "reveal" it in the file
// manager.
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/WorkQueue.h"
#include "Platform/Workspace.h"
#include "Support/WeakHandle.h"
#include "System/FolderListing.h"
#include "System/SystemProvider.h"

#include <filesystem>
#include <memory>

namespace zembrio {

// Main thread only. The folder is read and the path looked at on the source's own queue, so a large or slow
// folder never holds up the main loop; the workspace is called on the main thread.
class FilesProvider final : public SystemProvider {
public:
    struct Services {
        MainQueue& queue;
        Workspace& workspace;
        std::shared_ptr<WorkQueue> work;
    };

    explicit FilesProvider(Services);
    ~FilesProvider() override;

    static constexpr const char* pathRequiredText = "`path` is required";
    // The most entries a listing returns, and the number when a page asks for none.
    static constexpr std::int64_t maximumLimit = 2000;
    static constexpr std::int64_t defaultLimit = 200;

    std::string name() const override { return "files"; }

    // The empty object, always.
    void sample(SampleCallback) override;

    using SystemProvider::perform;
    // "list" {"path", "limit", "hidden", "sort"}: {"path", "entries", "total"}, with "error" (and no entries)
    // when the folder could not be listed. "open" and "reveal" {"path"}: true, once the workspace was asked;
    // a path where nothing is fails. "open" of a program (an executable, a launcher, an AppImage or a script)
    // fails for a page that may not run commands. Every action needs a non-empty "path" string first.
    void perform(
        const std::string& action, const Json& arguments, const ActionCaller&, ActionCallback) override;

    // The options of "list" as a page's arguments give them: a "limit" that is not a finite number is absent
    // (200), and is clamped to 0...2000 before its fraction is cut; a "hidden" that is not a Boolean or a
    // number is false; a "sort" that is not a string is "modified".
    static FolderListing::Options listOptions(const Json& arguments);

    // Whether opening the file would start a program rather than show a document: an executable file, a
    // ".desktop" launcher, an AppImage, or a script (by its "#!" line or its extension). Folders are not.
    // Reads the file's first bytes; never waits on a pipe or a device.
    static bool isProgram(const std::filesystem::path&);

private:
    Services m_services;
    WeakHandleFactory<FilesProvider> m_weakFactory { *this };
};

} // namespace zembrio
