// Showing a file through the file manager's interface on a private session bus: the file's address goes to
// ShowItems, and a path that is not absolute is refused with a log line and no call.
#include "Platform/Linux/GioWorkspace.h"

#include "Support/Log.h"
#include "System/PrivateBus.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

const char* const fileManager = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg name="uris" type="as" direction="in"/><arg name="startup" type="s" direction="in"/></method>
  </interface>
</node>)";

TEST(GioWorkspace, RevealAsksTheFileManagerToShowTheFileSelected)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    TestService manager(bus.address(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        fileManager, { { "ShowItems", "()" } });
    ASSERT_TRUE(manager.ready());

    GioWorkspace workspace;
    workspace.reveal("/home/someone/widgets/My Clock/index.jsx");
    runUntil([&] { return manager.calls() == 1; });
    EXPECT_EQ(manager.lastArguments(), "(['file:///home/someone/widgets/My%20Clock/index.jsx'], '')");
}

TEST(GioWorkspace, RevealRefusesAPathThatIsNotAbsolute)
{
    PrivateBus bus;
    TestService manager(bus.address(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        fileManager, { { "ShowItems", "()" } });
    std::vector<std::string> lines;
    setLogSink([&](const std::string& line) { lines.push_back(line); });
    GioWorkspace().reveal("widgets/index.jsx");
    setLogSink({});
    for (int turn = 0; turn < 20; ++turn)
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(manager.calls(), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines.front().find("Couldn't show widgets/index.jsx"), std::string::npos) << lines.front();
}

} // namespace
} // namespace zembrio::testing
