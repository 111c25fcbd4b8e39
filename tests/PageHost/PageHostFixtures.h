// The fixtures the page host suites share: a scheme handler's answers for a test page, a tree of folders
// for the scheme handler, the page owner that records what the bridge hands on, and a test page wired to
// the bridge as a widget page is.
#pragma once

#include "Bridge/BridgeHandler.h"
#include "Bridge/FetchGovernor.h"
#include "Bridge/WidgetFetcher.h"
#include "Bridge/WidgetPageNavigation.h"
#include "Bridge/WidgetSchemeHandler.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/PageCalls.h"
#include "Platform/Testing/EmptySystemHub.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "TestPage.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio::testing {

// Answers a test page's scheme requests with the handler, which outlives the page.
inline SchemeHandler servedBy(const WidgetSchemeHandler& handler)
{
    return [&handler](std::shared_ptr<SchemeTask> task) { handler.start(task); };
}

// A tiny runtime folder, widgets and community folders, and files and links outside them, in a real
// temporary folder, for the scheme handler's tests.
class SchemeFixture {
public:
    SchemeFixture()
    {
        namespace fs = std::filesystem;
        const fs::path& root = m_folder.path();
        for (const char* folder : { "runtime", "runtime/sub", "widgets/My Tools", "widgets/folder",
                 "widgets/assets", "community/Weather.widget", "outside", "widgets-evil" })
            fs::create_directories(root / folder);
        writeText(root / "runtime/index.html", "<!doctype html><title>runtime</title>");
        writeText(root / "runtime/app.js", "export const answer = 42;\n");
        writeText(root / "runtime/style.css", "body { margin: 0 }\n");
        writeText(root / "runtime/sub/inner.js", "// not flat\n");
        writeText(root / "widgets/Clock.jsx", "export const meta = { name: \"Clock\" };\n");
        writeText(root / "widgets/My Tools/cpu meter.jsx", "export default () => null;\n");
        writeText(root / "widgets/assets/logo.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
        writeText(root / "widgets/notes.txt", "notes\n");
        writeText(root / "widgets/empty.json", "");
        writeText(root / "community/Weather.widget/index.jsx", "export const meta = {};\n");
        writeText(root / "outside/secret.txt", "secret\n");
        writeText(root / "widgets-evil/x.jsx", "evil\n");
        fs::create_symlink(root / "outside/secret.txt", root / "widgets/link-out.txt");
        fs::create_symlink(root / "outside", root / "widgets/linked-folder");
        fs::create_symlink(root / "widgets/Clock.jsx", root / "widgets/link-in.jsx");
        fs::create_symlink(root / "outside/secret.txt", root / "runtime/escape.txt");
    }

    const std::filesystem::path& root() const { return m_folder.path(); }
    std::filesystem::path runtimeFolder() const { return root() / "runtime"; }
    WidgetSchemeHandler::Roots roots() const
    {
        return { { "widgets", root() / "widgets" }, { "community", root() / "community" } };
    }

private:
    TemporaryFolder m_folder;
};

// The page's owner: keeps every message the bridge hands on and opens the ready gate on "ready". While
// offline, as a preview renderer's owner, it runs no commands and fetches nothing, and records what it
// refused.
class RecordingOwner final : public BridgeDelegate {
public:
    RecordingOwner(PageCalls& calls, std::filesystem::path commandFolder)
        : m_calls(calls)
        , m_commandFolder(std::move(commandFolder))
    {
    }

    void bridge(const BridgeMessage& message) override
    {
        heard.push_back(message);
        if (message.as<BridgeMessage::Ready>())
            m_calls.markReady();
    }
    std::filesystem::path commandDirectory() const override { return m_commandFolder; }
    bool allowsCommands() const override { return !offline; }
    void commandBlocked(const std::string& command) override { blocked.push_back(command); }
    void networkBlocked(const std::string& url) override { blocked.push_back(url); }

    bool offline { false };
    std::vector<BridgeMessage> heard;
    std::vector<std::string> blocked; // commands and addresses refused, in order

private:
    PageCalls& m_calls;
    std::filesystem::path m_commandFolder;
};

// Everything one page needs, made in order and taken down in reverse: the page before its bridge. The
// folders are named relative to the temporary folder (an absolute one is taken as it is); the suite fills
// them.
class BridgedPage {
public:
    struct Options {
        WidgetSchemeHandler::Roots roots { { "widgets", "widgets" }, { "community", "community" } };
        std::filesystem::path runtimeFolder { "runtime" };
        std::filesystem::path commandFolder { "commands" };
        // Searched for commands before the system's folders.
        std::optional<std::filesystem::path> commandSearchFolder;
        std::size_t concurrentCommands { ShellRunner::defaultMaxConcurrent };
    };

    explicit BridgedPage(Options options)
        : m_roots(inFolder(std::move(options.roots)))
        , m_commandPath(
              (options.commandSearchFolder ? (folder.path() / *options.commandSearchFolder).string() + ":"
                                           : std::string())
              + "/usr/bin:/bin")
        , shell(
              queue,
              [this] {
                  return ShellRunner::Environment { { "PATH", m_commandPath } };
              },
              options.concurrentCommands)
        , scheme([this] { return m_roots; }, folder.path() / options.runtimeFolder)
        , owner(std::make_shared<RecordingOwner>(calls, folder.path() / options.commandFolder))
    {
        bridge.setDelegate(owner);
        page.decide = WidgetPageNavigation::decide;
        page.openExternally = WidgetPageNavigation::opener(workspace);
        page.answerScheme = servedBy(scheme);
        page.answerMessage = [this](PageMessage& message) { bridge.handle(message); };
    }

    TemporaryFolder folder;

private:
    WidgetSchemeHandler::Roots inFolder(WidgetSchemeHandler::Roots roots) const
    {
        for (auto& [name, path] : roots)
            path = folder.path() / path;
        return roots;
    }

    WidgetSchemeHandler::Roots m_roots;
    std::string m_commandPath;

public:
    GLibMainQueue queue;
    ShellRunner shell;
    EmptySystemHub hub;
    NetworkAccess network;
    RecordingWorkspace workspace;
    FetchGovernor fetches;
    WidgetFetcher fetcher { queue };
    BridgeHandler bridge { BridgeServices { hub, network, shell, workspace, fetches, fetcher, queue } };
    WidgetSchemeHandler scheme;
    TestPage page;
    PageCalls calls { page.host() };
    std::shared_ptr<RecordingOwner> owner;
};

} // namespace zembrio::testing
