// Reports which files changed under one folder, as paths relative to it, once the changes have paused for a
// while. Built on inotify, read on the GLib main loop, with watches of its own on every folder below the
// root.
#pragma once

#include "Platform/MainQueue.h"
#include "Support/FileDescriptor.h"
#include "Support/GLibPtr.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace zembrio {

// Main thread only. Paths are reported relative to the root, without a leading or trailing "/", in Unicode
// canonical composition; the root itself is reported as "". Folders named "node_modules" and hidden folders
// (names beginning with ".") get no watch, so nothing below them is reported; changes of such names directly
// in a watched folder still are. The root may be deleted and made again: the watcher then waits for it on
// the nearest existing folder above it and reports what the new root holds. When the system drops events
// (its queue overflowed) the root is reported, so that the owner rescans everything.
//
// Events are read on the default GLib main context; the report follows `debounce` seconds after the last
// batch of events, through the main queue. Nothing is reported after the watcher is destroyed.
class FolderWatcher {
public:
    using OnChange = std::function<void(const std::set<std::string>&)>;

    // Resolves the root's real path (symbolic links followed); a root that cannot be resolved is watched
    // under its given path. Does not start watching.
    FolderWatcher(std::filesystem::path root, double debounce, OnChange onChange, MainQueue& queue);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Begins watching; does nothing when already started. When no inotify instance can be made the watcher
    // stays silent, and a later start() tries again.
    void start();

private:
    // What one batch of events changed, as relative paths not yet normalized.
    using Changes = std::set<std::string>;

    static std::string realPath(const std::filesystem::path&);
    static std::string normalize(std::string_view);

    void readEvents();
    void handleEvent(int wd, std::uint32_t mask, std::string_view name, Changes&);
    void handleAncestorEvent(std::uint32_t mask, std::string_view name, Changes&);
    void attachRoot(Changes*);
    int watchTree(const std::string& relative, Changes*);
    int addWatch(const std::filesystem::path&, std::uint32_t mask);
    void dropWatches(const std::string& relative);
    void dropAllWatches();
    void dropAncestorWatch();
    void receive(const Changes&);
    void flush();

    // The root's real path, with its names as they are on disk (system calls need them so); only reported
    // paths are composed.
    std::string m_rootPath;
    double m_debounce;
    OnChange m_onChange;
    MainQueue& m_queue;

    FileDescriptor m_fd;
    GSourceId m_source;
    // Each watched folder by its watch descriptor, as its path relative to the root with its names as they
    // are on disk; the root is "".
    std::map<int, std::string> m_folders;
    int m_rootWd { -1 };
    // While the root is missing: the watch on the nearest folder above it, and the name in that folder on the
    // way down to the root.
    int m_ancestorWd { -1 };
    std::string m_ancestorNext;
    bool m_loggedWatchLimit { false };

    std::set<std::string> m_pending;
    ScheduledCall m_flush;
};

} // namespace zembrio
