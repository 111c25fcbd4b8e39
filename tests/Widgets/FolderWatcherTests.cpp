// The folder watcher on real folders: inotify hands its events over through the default GLib main context,
// which the tests iterate, and the debounce runs on a virtual clock.
#include "Widgets/FolderWatcher.h"

#include "Platform/Testing/VirtualMainQueue.h"
#include "TestSupport.h"

#include <fstream>
#include <functional>
#include <glib.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zembrio;
namespace fs = std::filesystem;

namespace {

constexpr double debounce = 0.2;

void write(const fs::path& file, const std::string& text = "x")
{
    std::ofstream(file) << text;
}

// Runs every source of the default context that is ready, the watcher's reading of queued events among them.
// inotify queues an event before the system call that causes it returns, so after this the watcher has seen
// every change made so far.
void deliverEvents()
{
    while (g_main_context_iteration(nullptr, false)) { }
}

// The inodes watched by each inotify instance of this process, by its descriptor.
std::map<int, std::multiset<ino_t>> inotifyWatches()
{
    std::map<int, std::multiset<ino_t>> watches;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) != "anon_inode:inotify")
            continue;
        int fd = std::stoi(entry.path().filename().string());
        auto& inodes = watches[fd];
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        for (std::string line; std::getline(info, line);) {
            auto at = line.find(" ino:");
            if (!line.starts_with("inotify wd:") || at == std::string::npos)
                continue;
            ino_t inode = 0;
            std::istringstream(line.substr(at + 5)) >> std::hex >> inode;
            inodes.insert(inode);
        }
    }
    return watches;
}

// The watches of the instances made since `before` was taken.
std::vector<std::multiset<ino_t>> newWatches(const std::map<int, std::multiset<ino_t>>& before)
{
    std::vector<std::multiset<ino_t>> result;
    for (auto& [fd, inodes] : inotifyWatches()) {
        if (!before.contains(fd))
            result.push_back(inodes);
    }
    return result;
}

std::multiset<ino_t> inodes(const std::vector<fs::path>& folders)
{
    std::multiset<ino_t> result;
    for (const auto& folder : folders) {
        struct stat status { };
        EXPECT_EQ(::stat(folder.c_str(), &status), 0) << folder;
        result.insert(status.st_ino);
    }
    return result;
}

// Runs `body` in a child process inside a user namespace of its own, whose inotify limits can be lowered
// without touching the machine's; gives the text the body returned, or none when no such namespace can be
// made here. The child is single-threaded, as making a user namespace requires.
std::optional<std::string> inOwnUserNamespace(const std::function<std::string()>& body)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return std::nullopt;
    const uid_t uid = ::getuid();
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        if (::unshare(CLONE_NEWUSER) != 0)
            ::_exit(77);
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::string text = body();
        for (std::size_t written = 0; written < text.size();) {
            ssize_t count = ::write(ends[1], text.data() + written, text.size() - written);
            if (count <= 0)
                ::_exit(1);
            written += static_cast<std::size_t>(count);
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

// Sets one of the inotify limits of the current user namespace ("max_inotify_watches",
// "max_inotify_instances"); false when it cannot be set.
bool setInotifyLimit(const std::string& name, int value)
{
    std::ofstream file("/proc/sys/user/" + name);
    file << value;
    file.flush();
    return file.good();
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

class FolderWatcherTest : public ::testing::Test {
protected:
    std::unique_ptr<FolderWatcher> watch(const fs::path& root)
    {
        auto watcher = std::make_unique<FolderWatcher>(
            root, debounce,
            [this](const std::set<std::string>& changed) {
                m_reports.push_back(changed);
                m_reportTimes.push_back(m_queue.now());
            },
            m_queue);
        watcher->start();
        return watcher;
    }

    // Hands events over and lets the debounce pass until `path` has been reported, or until a safety bound
    // of 10 seconds; returns every path reported meanwhile and forgets the reports.
    std::set<std::string> reportedUntil(const std::string& path)
    {
        std::set<std::string> reported;
        bool timedOut = false;
        guint safety = g_timeout_add_seconds(
            10,
            [](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &timedOut);
        while (true) {
            deliverEvents();
            m_queue.advance(debounce);
            for (const auto& report : m_reports)
                reported.insert(report.begin(), report.end());
            m_reports.clear();
            m_reportTimes.clear();
            if (reported.contains(path) || timedOut)
                break;
            g_main_context_iteration(nullptr, true);
        }
        if (!timedOut)
            g_source_remove(safety);
        EXPECT_TRUE(reported.contains(path))
            << "not reported: " << path << " among " << ::testing::PrintToString(reported);
        return reported;
    }

    // Hands the events over and lets the debounce pass; gives every path reported and forgets the reports.
    std::set<std::string> reportedNow()
    {
        deliverEvents();
        m_queue.advance(debounce);
        std::set<std::string> reported;
        for (const auto& report : m_reports)
            reported.insert(report.begin(), report.end());
        m_reports.clear();
        m_reportTimes.clear();
        return reported;
    }

    zembrio::testing::TemporaryFolder m_folder;
    VirtualMainQueue m_queue;
    std::vector<std::set<std::string>> m_reports;
    std::vector<double> m_reportTimes;
};

TEST_F(FolderWatcherTest, ReportsChangedPathsRelativeToTheRoot)
{
    using Change = std::function<void(const fs::path& root, const fs::path& outside)>;
    struct Case {
        const char* name;
        Change setup;
        Change change;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        { "create", {}, [](auto& root, auto&) { write(root / "f.jsx"); }, { "f.jsx" } },
        { "modify", [](auto& root, auto&) { write(root / "f.jsx"); },
            [](auto& root, auto&) { std::ofstream(root / "f.jsx", std::ios::app) << "more"; }, { "f.jsx" } },
        { "rename", [](auto& root, auto&) { write(root / "f.jsx"); },
            [](auto& root, auto&) { fs::rename(root / "f.jsx", root / "g.jsx"); }, { "f.jsx", "g.jsx" } },
        { "delete", [](auto& root, auto&) { write(root / "f.jsx"); },
            [](auto& root, auto&) { fs::remove(root / "f.jsx"); }, { "f.jsx" } },
        { "attributes", [](auto& root, auto&) { write(root / "f.jsx"); },
            [](auto& root, auto&) { fs::permissions(root / "f.jsx", fs::perms::owner_read); }, { "f.jsx" } },
        { "the root itself", {}, [](auto& root, auto&) { fs::permissions(root, fs::perms::owner_all); },
            { "" } },
        { "file in a folder", [](auto& root, auto&) { fs::create_directory(root / "sub"); },
            [](auto& root, auto&) { write(root / "sub" / "f.jsx"); }, { "sub/f.jsx" } },
        { "new folders with a file made at once", {},
            [](auto& root, auto&) {
                fs::create_directories(root / "a" / "b");
                write(root / "a" / "b" / "c.jsx");
            },
            { "a", "a/b", "a/b/c.jsx" } },
        { "new folder watched", {},
            [](auto& root, auto&) {
                fs::create_directory(root / "a");
                deliverEvents();
                write(root / "a" / "later.jsx");
            },
            { "a", "a/later.jsx" } },
        { "folder deleted with its contents",
            [](auto& root, auto&) {
                fs::create_directories(root / "sub" / "deeper");
                write(root / "sub" / "deeper" / "f.jsx");
            },
            [](auto& root, auto&) { fs::remove_all(root / "sub"); },
            { "sub", "sub/deeper", "sub/deeper/f.jsx" } },
        { "folder renamed inside the root", [](auto& root, auto&) { fs::create_directory(root / "sub"); },
            [](auto& root, auto&) {
                fs::rename(root / "sub", root / "moved");
                deliverEvents();
                write(root / "moved" / "f.jsx");
            },
            { "sub", "moved", "moved/f.jsx" } },
        { "folder moved in",
            [](auto&, auto& outside) {
                fs::create_directories(outside / "x");
                write(outside / "x" / "y.jsx");
            },
            [](auto& root, auto& outside) {
                fs::rename(outside / "x", root / "x");
                deliverEvents();
                write(root / "x" / "z.jsx");
            },
            { "x", "x/y.jsx", "x/z.jsx" } },
        { "folder moved out", [](auto& root, auto&) { fs::create_directory(root / "sub"); },
            [](auto& root, auto& outside) {
                fs::rename(root / "sub", outside / "sub");
                deliverEvents();
                write(outside / "sub" / "f.jsx");
            },
            { "sub" } },
        { "skipped folders",
            [](auto& root, auto&) {
                fs::create_directories(root / "node_modules" / "x");
                fs::create_directories(root / ".git" / "objects");
            },
            [](auto& root, auto&) {
                write(root / "node_modules" / "x" / "f.js");
                write(root / "node_modules" / "g.js");
                write(root / ".git" / "objects" / "o");
                fs::create_directories(root / "fresh" / "node_modules" / "x");
                write(root / "fresh" / "node_modules" / "x" / "f.js");
                deliverEvents();
                write(root / "fresh" / "node_modules" / "x" / "g.js");
            },
            { "fresh", "fresh/node_modules" } },
        { "decomposed names", {},
            [](auto& root, auto&) {
                write(root / "e\u0301.jsx");
                fs::create_directory(root / "cafe\u0301");
                deliverEvents();
                write(root / "cafe\u0301" / "menu.jsx");
            },
            { "\u00e9.jsx", "caf\u00e9", "caf\u00e9/menu.jsx" } },
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path base = m_folder.path() / std::to_string(index++);
        fs::path root = base / "root";
        fs::path outside = base / "outside";
        fs::create_directories(root);
        fs::create_directories(outside);
        if (c.setup)
            c.setup(root, outside);
        auto watcher = watch(root);
        c.change(root, outside);
        // Events arrive in order, so once the marker is reported every earlier change has been too.
        write(root / "marker");
        auto expected = c.expected;
        expected.insert("marker");
        EXPECT_EQ(reportedUntil("marker"), expected);
    }
}

TEST_F(FolderWatcherTest, ReportsOnceWhenTheChangesPause)
{
    auto watcher = watch(m_folder.path());
    for (int save = 0; save < 3; ++save) {
        if (save > 0)
            m_queue.advance(0.05);
        write(m_folder.path() / "clock.jsx", std::to_string(save));
        deliverEvents();
    }
    m_queue.advance(0.199);
    EXPECT_TRUE(m_reports.empty());
    m_queue.advance(0.001);
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0], std::set<std::string> { "clock.jsx" });
    EXPECT_DOUBLE_EQ(m_reportTimes[0], 0.3);

    // Nothing left over; a later change makes a report of its own.
    m_queue.advance(10);
    EXPECT_EQ(m_reports.size(), 1u);
    write(m_folder.path() / "other.jsx");
    deliverEvents();
    m_queue.advance(debounce);
    ASSERT_EQ(m_reports.size(), 2u);
    EXPECT_EQ(m_reports[1], std::set<std::string> { "other.jsx" });
}

TEST_F(FolderWatcherTest, FollowsTheRootWhenItIsDeletedAndMadeAgain)
{
    struct Case {
        const char* name;
        bool missingAtStart;
        fs::path removed; // relative to the base folder; empty when the root is moved away
    };
    const Case cases[] = {
        { "root deleted", false, "parent/root" },
        { "root and its parent deleted", false, "parent" },
        { "root moved away", false, {} },
        { "root missing at start", true, {} },
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path base = m_folder.path() / std::to_string(index++);
        fs::path root = base / "parent" / "root";
        fs::path movedAway = base / "moved-away";
        if (!c.missingAtStart)
            fs::create_directories(root);
        else
            fs::create_directories(base);
        auto watcher = watch(root);
        deliverEvents();

        if (!c.missingAtStart) {
            if (c.removed.empty())
                fs::rename(root, movedAway);
            else
                fs::remove_all(base / c.removed);
            deliverEvents();
        }
        // Made again at once, together with a folder and a file that no watch saw arrive: the root itself and
        // all it holds are reported.
        fs::create_directories(root / "sub");
        write(root / "sub" / "early.jsx");
        auto reported = reportedUntil("sub/early.jsx");
        EXPECT_TRUE(reported.contains(""));
        EXPECT_TRUE(reported.contains("sub"));

        // Watched again: a later file is reported, and the folder moved away is no longer watched.
        if (fs::exists(movedAway))
            write(movedAway / "stale.jsx");
        write(root / "f.jsx");
        EXPECT_EQ(reportedUntil("f.jsx"), std::set<std::string> { "f.jsx" });
    }
}

TEST_F(FolderWatcherTest, ReportsRelativePathsForARootThroughASymbolicLink)
{
    fs::path real = m_folder.path() / "real";
    fs::create_directories(real / "sub");
    fs::create_directory_symlink(real, m_folder.path() / "link");
    auto watcher = watch(m_folder.path() / "link");
    write(real / "sub" / "f.jsx");
    write(m_folder.path() / "link" / "g.jsx");
    EXPECT_EQ(reportedUntil("g.jsx"), (std::set<std::string> { "sub/f.jsx", "g.jsx" }));
}

TEST_F(FolderWatcherTest, WatchesEveryFolderButDependencyAndHiddenOnes)
{
    const fs::path& root = m_folder.path();
    for (const char* folder : { "a/b", "a/node_modules/q", "a/.cache/z", "node_modules/x/y", ".git/objects" })
        fs::create_directories(root / folder);
    fs::create_directory_symlink(root / "a", root / "link");
    auto before = inotifyWatches();
    auto watcher = watch(root);
    EXPECT_EQ(newWatches(before), (std::vector { inodes({ root, root / "a", root / "a/b" }) }));

    // Folders made later follow the same rule; start() again keeps the instance and adds no watch.
    fs::create_directories(root / "c" / "node_modules" / "d");
    fs::create_directories(root / "c" / ".hidden");
    deliverEvents();
    auto started = inotifyWatches();
    watcher->start();
    EXPECT_EQ(inotifyWatches(), started);
    EXPECT_EQ(newWatches(before), (std::vector { inodes({ root, root / "a", root / "a/b", root / "c" }) }));
}

TEST_F(FolderWatcherTest, ReportsNothingOnceDestroyed)
{
    auto watcher = watch(m_folder.path());
    write(m_folder.path() / "f.jsx");
    deliverEvents();
    EXPECT_EQ(m_queue.scheduledCount(), 1u);
    auto before = inotifyWatches();
    watcher.reset();
    EXPECT_EQ(m_queue.scheduledCount(), 0u);
    EXPECT_LT(inotifyWatches().size(), before.size());
    m_queue.advance(10);
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(FolderWatcherTest, ReportsTheRootWhenEventsAreLost)
{
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    limitFile >> limit;
    if (limit <= 0 || limit > 100000)
        GTEST_SKIP() << "inotify queue limit " << limit;

    const fs::path& root = m_folder.path();
    write(root / "a");
    write(root / "b");
    auto watcher = watch(root);
    // Alternating files, so that the kernel cannot fold repeated events into one, until the queue overflows.
    for (long i = 0; i < limit; ++i) {
        ::chmod((root / "a").c_str(), i % 2 ? 0600 : 0644);
        ::chmod((root / "b").c_str(), i % 2 ? 0600 : 0644);
    }
    fs::create_directory(root / "sub");
    EXPECT_TRUE(reportedUntil("").contains("a"));

    // Folders made while events were lost are watched all the same.
    write(root / "sub" / "f.jsx");
    EXPECT_EQ(reportedUntil("sub/f.jsx"), std::set<std::string> { "sub/f.jsx" });
}

TEST_F(FolderWatcherTest, LogsOnceThatTheSystemsWatchLimitIsReached)
{
    const fs::path root = fs::canonical(m_folder.path());
    for (const char* folder : { "a", "b", "c" })
        fs::create_directory(root / folder);
    auto log = inOwnUserNamespace([&] {
        // The root and one folder get watches; the others, and a folder made later, find none left.
        if (!setInotifyLimit("max_inotify_watches", 2))
            return std::string("no limit set");
        zembrio::testing::LogCapture capture;
        auto watcher = watch(root);
        fs::create_directory(root / "d");
        deliverEvents();
        return joined(capture.lines());
    });
    if (!log)
        GTEST_SKIP() << "no user namespace of its own can be made here";
    EXPECT_EQ(*log,
        "[Zembrio] Folder watcher reached the system's limit of inotify watches: changes under "
            + root.string() + " are not all seen (fs.inotify.max_user_watches)\n");
}

TEST_F(FolderWatcherTest, StartsWatchingOnALaterStartWhenNoInstanceCouldBeMade)
{
    auto outcome = inOwnUserNamespace([&] {
        if (!setInotifyLimit("max_inotify_instances", 0))
            return std::string("no limit set");
        auto watcher = watch(m_folder.path());
        write(m_folder.path() / "early.jsx");
        std::string text = "first start: " + ::testing::PrintToString(reportedNow());
        if (!setInotifyLimit("max_inotify_instances", 8))
            return std::string("no limit raised");
        watcher->start();
        write(m_folder.path() / "late.jsx");
        return text + "; second start: " + ::testing::PrintToString(reportedNow());
    });
    if (!outcome)
        GTEST_SKIP() << "no user namespace of its own can be made here";
    EXPECT_EQ(*outcome, "first start: {}; second start: { \"late.jsx\" }");
}

} // namespace
