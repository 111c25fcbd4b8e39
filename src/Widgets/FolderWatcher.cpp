// The folder watcher: one inotify instance with a watch on each folder of the tree, read on the GLib main
// context; a batch of events becomes relative paths that wait in a set until the changes have paused.
#include "Widgets/FolderWatcher.h"

#include "Support/Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <glib-unix.h>
#include <glib.h>
#include <memory>
#include <sys/inotify.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unistd.h>
#include <vector>

namespace zembrio {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM
    | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// On the folder above a missing root, only what can bring the next folder down into being, or take the
// watched folder away, matters.
constexpr std::uint32_t ancestorEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Dependency folders and hidden folders (version control, caches) hold nothing a widget is made of, and can
// hold many thousands of folders.
bool isWatchable(std::string_view name)
{
    return !name.empty() && name.front() != '.' && name != "node_modules";
}

std::string childPath(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    if (!path.empty())
        path.push_back('/');
    path.append(name);
    return path;
}

bool isInside(const std::string& path, const std::string& folder)
{
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

} // namespace

FolderWatcher::FolderWatcher(fs::path root, double debounce, OnChange onChange, MainQueue& queue)
    : m_rootPath(realPath(root))
    , m_debounce(debounce)
    , m_onChange(std::move(onChange))
    , m_queue(queue)
{
}

// The members go in reverse order: the pending report is cancelled, then the source is removed before its
// descriptor is closed, which ends every watch.
FolderWatcher::~FolderWatcher() = default;

std::string FolderWatcher::realPath(const fs::path& root)
{
    // GLib allocates with the system's malloc, so g_free frees what realpath returns.
    GUniquePtr<char> resolved(::realpath(root.c_str(), nullptr));
    if (resolved)
        return resolved.get();
    // A root that does not exist yet keeps its given path, made absolute so that the folders above it can be
    // watched for its making, and without a trailing "/".
    std::error_code error;
    fs::path path = fs::absolute(root, error);
    if (error)
        path = root;
    path = path.lexically_normal();
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path.native();
}

std::string FolderWatcher::normalize(std::string_view text)
{
    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return std::string(text);
    // A name that is not valid UTF-8 has no composed form; it stays as it is.
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0)
            return std::string(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* composition = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    icu::UnicodeString composed
        = composition->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length)), status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string result;
    composed.toUTF8String(result);
    return result;
}

void FolderWatcher::start()
{
    if (m_fd.get() >= 0)
        return;
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return;
    m_fd.reset(fd);
    m_source.reset(g_unix_fd_add(
        fd, G_IO_IN,
        [](gint, GIOCondition, gpointer watcher) -> gboolean {
            static_cast<FolderWatcher*>(watcher)->readEvents();
            return G_SOURCE_CONTINUE;
        },
        this));
    attachRoot(nullptr);
}

void FolderWatcher::readEvents()
{
    alignas(inotify_event) char buffer[16 * 1024];
    Changes changes;
    while (true) {
        ssize_t length = ::read(m_fd.get(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        // EAGAIN: every queued event has been read.
        if (length <= 0)
            break;
        for (std::size_t offset = 0; offset + sizeof(inotify_event) <= static_cast<std::size_t>(length);) {
            inotify_event event;
            std::memcpy(&event, buffer + offset, sizeof event);
            const char* name = buffer + offset + sizeof event;
            handleEvent(event.wd, event.mask, std::string_view(name, ::strnlen(name, event.len)), changes);
            offset += sizeof event + event.len;
        }
    }
    receive(changes);
}

void FolderWatcher::handleEvent(int wd, std::uint32_t mask, std::string_view name, Changes& changes)
{
    if (mask & IN_Q_OVERFLOW) {
        // Events were lost, folders made meanwhile among them: the owner rescans everything, and the watches
        // start afresh.
        changes.insert(std::string());
        dropAllWatches();
        attachRoot(nullptr);
        return;
    }
    if (wd == m_ancestorWd) {
        handleAncestorEvent(mask, name, changes);
        return;
    }
    auto found = m_folders.find(wd);
    // Events of a watch already dropped are still queued behind its removal.
    if (found == m_folders.end())
        return;
    const std::string folder = found->second;

    if (mask & IN_IGNORED)
        m_folders.erase(found);
    if (wd == m_rootWd && (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
        changes.insert(std::string());
        dropAllWatches();
        attachRoot(&changes);
        return;
    }
    if (name.empty()) {
        // A folder that goes away is reported by the event of the folder that held it.
        if (!(mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)))
            changes.insert(folder);
        return;
    }

    std::string path = childPath(folder, name);
    changes.insert(path);
    if (!(mask & IN_ISDIR))
        return;
    // A folder moved away, deleted or replaced takes the watches below it along; one moved here or made here
    // gets watches of its own, and what it already holds is reported, since no watch saw it arrive.
    if (mask & (IN_MOVED_FROM | IN_DELETE | IN_MOVED_TO))
        dropWatches(path);
    if ((mask & (IN_CREATE | IN_MOVED_TO)) && isWatchable(name))
        watchTree(path, &changes);
}

void FolderWatcher::handleAncestorEvent(std::uint32_t mask, std::string_view name, Changes& changes)
{
    if ((mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) || name == m_ancestorNext)
        attachRoot(&changes);
}

void FolderWatcher::attachRoot(Changes* changes)
{
    const fs::path root(m_rootPath);
    // Each round either watches the root, or waits on the nearest existing folder above it; a round repeats
    // only when the next folder down was made while its watch was being added, so the bound is never met in
    // practice.
    for (int round = 0; round < 64; ++round) {
        dropAncestorWatch();
        int result = watchTree({}, changes);
        if (result >= 0) {
            if (changes)
                changes->insert(std::string());
            return;
        }
        // A root that exists and still cannot be watched (no permission, no watches left) stays silent.
        if (result != -ENOENT && result != -ENOTDIR)
            return;
        fs::path folder = root;
        fs::path next;
        int wd = -1;
        while (wd < 0 && folder.has_relative_path()) {
            next = folder.filename();
            folder = folder.parent_path();
            wd = addWatch(folder, ancestorEvents);
        }
        if (wd < 0)
            return;
        m_ancestorWd = wd;
        m_ancestorNext = next.native();
        std::error_code error;
        if (!fs::is_directory(folder / next, error))
            return;
    }
}

int FolderWatcher::watchTree(const std::string& relative, Changes* changes)
{
    int top = -1;
    bool first = true;
    std::vector<std::string> folders { relative };
    while (!folders.empty()) {
        std::string folder = std::move(folders.back());
        folders.pop_back();
        const bool isRoot = folder.empty();
        const fs::path disk = isRoot ? fs::path(m_rootPath) : fs::path(m_rootPath) / folder;
        // Symbolic links to folders below the root are not followed, so a link cannot make a cycle.
        int wd = addWatch(disk, folderEvents | (isRoot ? 0 : IN_DONT_FOLLOW));
        if (first)
            top = wd;
        first = false;
        if (wd < 0)
            continue;
        m_folders[wd] = folder;
        if (isRoot)
            m_rootWd = wd;
        // The watch comes first, then the listing: what is made in between shows up in both, never in
        // neither.
        std::error_code error;
        for (fs::directory_iterator entry(disk, error), end; !error && entry != end; entry.increment(error)) {
            std::string name = entry->path().filename().native();
            std::string child = childPath(folder, name);
            std::error_code typeError;
            if (entry->symlink_status(typeError).type() == fs::file_type::directory && isWatchable(name))
                folders.push_back(child);
            if (changes)
                changes->insert(std::move(child));
        }
    }
    return top;
}

int FolderWatcher::addWatch(const fs::path& folder, std::uint32_t mask)
{
    int wd = inotify_add_watch(m_fd.get(), folder.c_str(), mask);
    if (wd >= 0)
        return wd;
    int error = errno;
    if (error == ENOSPC && !m_loggedWatchLimit) {
        m_loggedWatchLimit = true;
        logLine("Folder watcher reached the system's limit of inotify watches: ",
            "changes under " + m_rootPath + " are not all seen (fs.inotify.max_user_watches)");
    }
    return -error;
}

void FolderWatcher::dropWatches(const std::string& relative)
{
    for (auto entry = m_folders.begin(); entry != m_folders.end();) {
        if (!isInside(entry->second, relative)) {
            ++entry;
            continue;
        }
        inotify_rm_watch(m_fd.get(), entry->first);
        if (entry->first == m_rootWd)
            m_rootWd = -1;
        entry = m_folders.erase(entry);
    }
}

void FolderWatcher::dropAllWatches()
{
    for (const auto& [wd, folder] : m_folders)
        inotify_rm_watch(m_fd.get(), wd);
    m_folders.clear();
    m_rootWd = -1;
}

void FolderWatcher::dropAncestorWatch()
{
    if (m_ancestorWd >= 0)
        inotify_rm_watch(m_fd.get(), m_ancestorWd);
    m_ancestorWd = -1;
    m_ancestorNext.clear();
}

void FolderWatcher::receive(const Changes& changes)
{
    if (changes.empty())
        return;
    for (const auto& path : changes)
        m_pending.insert(normalize(path));
    // Trailing edge: each batch puts the report off until the changes have paused for the whole delay.
    m_flush = m_queue.schedule(m_debounce, [this] { flush(); });
}

void FolderWatcher::flush()
{
    if (m_pending.empty())
        return;
    std::set<std::string> changed;
    changed.swap(m_pending);
    // The owner may destroy the watcher from its callback: nothing of it is touched afterwards.
    m_onChange(changed);
}

} // namespace zembrio
