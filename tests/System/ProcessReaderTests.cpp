// The process reader: stat and statm lines from a table of cases, a fixture /proc, and this process live.
#include "System/ProcessReader.h"

#include "System/KernelTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace zembrio {
namespace {

using testing::KernelTree;

// Compares what the reader makes of stat and statm text with the samples expected: first through
// parse alone, then through readProcesses over a temporary tree, and last against the running
// process. The line built here feeds the first two, and only its name and two times vary. It says
// pid 42 whatever folder it is written to, so the pids checked in the tree test come from the
// folder names.
std::string statLine(const std::string& name, std::uint64_t user, std::uint64_t system)
{
    return "42 (" + name + ") S 1 42 42 0 -1 4194560 1234 0 5 0 " + std::to_string(user) + " "
        + std::to_string(system)
        + " 0 0 20 0 3 0 1000 123456789 2000 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3\n";
}

TEST(ProcessReaderTest, ParsesStatAndStatm)
{
    // Stat counts CPU time in clock ticks and a sample holds nanoseconds. At 100 ticks a second a
    // tick is 10,000,000 ns, so 150 user and 50 system ticks make 2 s.
    const std::uint64_t tick = 1'000'000'000ULL / static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    struct Case {
        const char* what;
        std::string stat;
        std::string statm;
        std::optional<ProcessSample> expected;
    };
    // Memory is resident less shared pages, 1200 - 200 = 1000 in the first case, and stops at zero
    // for 3 - 9 instead of wrapping. The name runs to the last closing parenthesis. Offset 41 is
    // the user time when the name has one letter.
    const Case cases[] = {
        { "plain", statLine("bash", 150, 50), "5000 1200 200 100 0 900 0\n",
            ProcessSample { 42, "bash", 200 * tick, 1000 * page } },
        { "a name with spaces and parentheses", statLine("Web (Content) x", 1, 2), "10 5 1 1 0 1 0",
            ProcessSample { 42, "Web (Content) x", 3 * tick, 4 * page } },
        { "more shared than resident pages", statLine("k", 0, 0), "0 3 9 0 0 0 0",
            ProcessSample { 42, "k", 0, 0 } },
        { "a kernel thread", statLine("kworker/0:1", 7, 8), "0 0 0 0 0 0 0",
            ProcessSample { 42, "kworker/0:1", 15 * tick, 0 } },
        { "an invalid name", statLine("a\xff", 0, 0), "1 1 0 0 0 0 0",
            ProcessSample { 42, "a\xef\xbf\xbd", 0, page } },
        { "no closing parenthesis", "42 (bash S 1 2 3", "1 1 0 0 0 0 0", std::nullopt },
        { "too few fields", "42 (bash) S 1 2 3 4 5 6 7 8 9 10", "1 1 0 0 0 0 0", std::nullopt },
        { "a letter in a time", statLine("x", 0, 0).replace(41, 1, "z"), "1 1 0 0 0 0 0", std::nullopt },
        { "a short statm", statLine("bash", 1, 1), "5000", std::nullopt },
        { "a signed statm", statLine("bash", 1, 1), "5000 -1 0", std::nullopt },
    };
    ProcessReader reader;
    for (const auto& c : cases)
        EXPECT_EQ(reader.parse(42, c.stat, c.statm), c.expected) << c.what;
}

TEST(ProcessReaderTest, ReadsEveryNumberedFolderWhoseFilesParse)
{
    KernelTree tree;
    auto process = [&](const std::string& folder, const std::string& name, std::uint64_t user) {
        tree.file("proc/" + folder + "/stat", statLine(name, user, 0));
        tree.file("proc/" + folder + "/statm", "100 10 4 0 0 0 0\n");
    };
    process("1", "systemd", 5);
    process("300", "firefox", 90);
    process("7x", "notapid", 1);
    process("0", "zero", 1);
    tree.file("proc/55/stat", statLine("gone", 1, 0)); // ended between the two reads
    // "self" is not a number, so the link must not list 300 a second time.
    tree.link("proc/self", "proc/300");
    tree.file("proc/meminfo", "MemTotal: 1 kB\n");

    auto processes = ProcessReader(Sysctl(tree.root())).readProcesses();
    // Sorted here so that the checks don't depend on the order in which the folders are read.
    std::sort(processes.begin(), processes.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    ASSERT_EQ(processes.size(), 2u);
    EXPECT_EQ(processes[0].pid, 1);
    EXPECT_EQ(processes[0].name, "systemd");
    EXPECT_EQ(processes[1].pid, 300);
    EXPECT_EQ(processes[1].name, "firefox");

    EXPECT_TRUE(ProcessReader(Sysctl(tree.root() / "missing")).readProcesses().empty());
}

TEST(ProcessReaderTest, FindsThisProcessLive)
{
    auto processes = ProcessReader().readProcesses();
    auto self = std::find_if(
        processes.begin(), processes.end(), [](const auto& process) { return process.pid == ::getpid(); });
    ASSERT_NE(self, processes.end());
    // The name is that of the test executable, so renaming the binary breaks this check.
    EXPECT_EQ(self->name, "SystemTests");
    EXPECT_GT(self->memory, 0u);
}

} // namespace
} // namespace zembrio
