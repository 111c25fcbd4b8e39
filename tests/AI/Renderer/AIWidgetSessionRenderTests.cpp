// One builder run end to end: a loopback model server scripts a write_widget call and a final answer, the
// real chat-completions client talks to it, the real offscreen renderer renders the widget in the built
// runtime page on the GLib main loop, and installing the draft puts the widget on the desktop.
#include "AI/AIClients.h"
#include "AI/AIConfig.h"
#include "AI/AIWidgetSession.h"
#include "Bridge/FetchGovernor.h"
#include "Bridge/LoopbackServer.h"
#include "Bridge/NetworkAccess.h"
#include "Bridge/PreviewRenderer.h"
#include "Bridge/WidgetFetcher.h"
#include "MCP/MCPPreviews.h"
#include "MCP/MCPToolHost.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/WebKitPreviewPages.h"
#include "Platform/Testing/EmptySystemHub.h"
#include "Platform/Testing/MemoryKeyStore.h"
#include "Platform/Testing/MemorySecretStore.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "Platform/WorkerPool.h"
#include "Shell/ShellRunner.h"
#include "Support/NotificationCenter.h"
#include "TestSupport.h"
#include "Widgets/WidgetStore.h"

#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <sstream>

#ifndef ZEMBRIO_RUNTIME_FOLDER
#error "ZEMBRIO_RUNTIME_FOLDER must name the folder the runtime page is built in"
#endif
#ifndef ZEMBRIO_RESOURCES_FOLDER
#error "ZEMBRIO_RESOURCES_FOLDER must name the app's resources, where the widget guide is"
#endif

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// The same text is used at both ends of the run: the scripted tool call carries it as the code to
// write, and the last check compares the installed file with it byte for byte. The report checks
// also look for its name, size and setting key. The jsx delimiter is needed because the text
// itself holds a parenthesis followed by a quote, after 200, which would end a plain raw string.
const std::string widgetCode = R"jsx(import { Card, text } from "zembrio/kit";

export const meta = { name: "Hello Card", description: "Says hello.", size: "small", sdk: 1 };

export const settings = [{ key: "greeting", type: "text", label: "Greeting", default: "Hello" }];

export function render({ settings }) {
  return (
    <Card size="small" style={{ background: "rgb(40, 90, 200)"
}
}>
      <span style={text.title}>{settings.greeting}</span>
    </Card>
  );
}
)jsx";

// Wraps one assistant message as the first and only choice of a chat completion, the shape in
// which the client under test gets both scripted answers.
LoopbackServer::Response chatReply(const Json& message)
{
    // The explicit array call matters: braces around a single name and value pair alone would be
    // taken as an object, and the choices would no longer be a list.
    Json body { { "choices", Json::array({ { { "message", message } } }) } };
    return { 200, { { "Content-Type", "application/json" } }, body.dump() };
}

// A file that can't be opened gives an empty string, not an exception, so a missing widget shows
// up as a failed comparison with the expected code.
std::string fileText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs the GLib main loop until the condition holds or the bound has passed.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(60))
{
    // The steady clock keeps the bound right even when the system time is changed during the wait.
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        // A short timer wakes the loop, so that the deadline is seen while nothing else happens.
        guint timer = g_timeout_add(
            20, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
        // The null context is GLib's default one, and TRUE lets the call block until a source is
        // ready, so the wait doesn't spin.
        g_main_context_iteration(nullptr, TRUE);
        g_source_remove(timer);
    }
    // Asked once more, so that a condition met in the very last iteration counts although the
    // deadline has passed.
    return condition();
}

// Members are built in the order they are declared and destroyed in reverse, and the order here
// follows their use: the folder and the queue come before what is given them, and the services of
// the renderer before the renderer. A new member belongs below all it refers to.
class AIWidgetSessionRenderTest : public ::testing::Test {
protected:
    AIWidgetSessionRenderTest()
    {
        fs::create_directories(m_folder.path() / "widgets");
        fs::create_directories(m_folder.path() / "community");
        store.rescan();
        AISettings settings;
        settings.provider = AIProvider::Custom;
        // Points the custom provider at the loopback server, so the real client's requests end in
        // answer() below.
        settings.baseURLs[AIProvider::Custom] = server.url("/v1");
        settings.models[AIProvider::Custom] = "test-model";
        settings.vision[AIProvider::Custom] = true;
        config.setSettings(settings);
    }

    // The server's handler, scripting the model by count alone: the first request gets the tool
    // call, each later one the closing sentence. The request itself isn't looked at here; the test
    // reads it afterwards from the server's record. The lock keeps the count right should requests
    // be handled on several threads.
    LoopbackServer::Response answer(const LoopbackServer::Request&)
    {
        std::lock_guard lock(m_mutex);
        ++m_answered;
        if (m_answered == 1) {
            // The arguments are a string that holds JSON, not a nested object, hence the inner
            // dump. The widget's quotes and line breaks are thus escaped twice, once here and once
            // when chatReply dumps the whole body.
            return chatReply({ { "role", "assistant" }, { "content", "Here is a card." },
                { "tool_calls",
                    Json::array({ { { "id", "call-1" }, { "type", "function" },
                        { "function",
                            { { "name", "write_widget" },
                                { "arguments", Json { { "code", widgetCode } }.dump() } } } } }) } });
        }
        return chatReply({ { "role", "assistant" }, { "content", "Made a card that says hello." } });
    }

    TemporaryFolder m_folder;
    std::mutex m_mutex;
    int m_answered { 0 };
    GLibMainQueue queue;
    // The handler uses the mutex and the count, so both are declared above the server: they exist
    // before a first request can come in and outlive the server.
    LoopbackServer server { [this](const LoopbackServer::Request& request) { return answer(request); } };
    WorkerPool workers { "ai-render-test", 2 };
    AIHTTPSession http { queue, workers };

    UserDefaults defaults { m_folder.path() / "defaults.json" };
    NotificationCenter notifications;
    WidgetStore store { m_folder.path() / "widgets", m_folder.path() / "community",
        m_folder.path() / "widget-settings.json", inMemoryKeyStore(), { defaults, queue, notifications } };
    std::shared_ptr<MemorySecretStore> keys = std::make_shared<MemorySecretStore>();
    AIConfig config { m_folder.path() / "ai-settings.json",
        AIKeyStore(keys, "Zembrio AI", "Zembrio AI key") };

    EmptySystemHub hub;
    NetworkAccess network;
    RecordingWorkspace workspace;
    // The environment handed over holds PATH alone, none of the variables of the process that runs
    // the test.
    ShellRunner shell { queue, [] { return ShellRunner::Environment { { "PATH", "/usr/bin:/bin" } }; } };
    FetchGovernor fetches;
    WidgetFetcher fetcher { queue };
    WebKitPreviewPages pages;
    RendererMCPPreviews previews { PreviewServices { queue,
        { hub, network, shell, workspace, fetches, fetcher, queue }, pages, ZEMBRIO_RUNTIME_FOLDER, nullptr,
        m_folder.path() / "community", {} } };
    MCPToolHost tools { MCPToolHostServices {
        .queue = queue,
        .defaults = defaults,
        .store = store,
        .hub = hub,
        .resources = ZEMBRIO_RESOURCES_FOLDER,
        .socketPath = [this] { return m_folder.path() / "mcp.sock"; },
        .peerUser = {},
        .previews = &previews,
        .alerts = nullptr,
    } };
};

// Follows one request through the whole chain: send, the scripted tool call, the rendering, the
// report and picture in the second request, the draft, and the installed file. The session is a
// local, so it is gone before the fixture's services it was given.
TEST_F(AIWidgetSessionRenderTest, TheWrittenWidgetRendersGoesBackToTheModelAndInstallsOnTheDesktop)
{
    AIWidgetSession session(AIWidgetSession::Mode::create(),
        { queue, store, config, previews, tools, m_folder.path() / "ai-drafts",
            [this](const AIEndpoint& endpoint) { return AIClients::make(endpoint, http); } });
    // The waiting thread also has to run the main loop, since the session, the client and the
    // renderer all work through the queue on it. The end of the wait shows only that the session
    // has stopped; the checks below show what it did.
    session.send("A card that says hello");
    ASSERT_TRUE(waitUntil([&] { return !session.isWorking(); }, std::chrono::seconds(90)));

    auto requests = server.requests();
    // Two requests mean one with the user's wish and one with the tool's result. The check must
    // stop the test on failure, as the second request is read by index next.
    ASSERT_EQ(requests.size(), 2u);
    auto second = parseJson(requests[1].body);
    ASSERT_TRUE(second && second->is_object());
    const Json& messages = (*second)["messages"];
    std::optional<std::string> report;
    std::optional<std::string> image;
    // The tool's result is found by the call id the script gave. The picture is looked for in user
    // messages whose content is a list of blocks; plain text content is passed over.
    for (const Json& message : messages) {
        if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == "call-1")
            report = message.value("content", "");
        if (message.value("role", "") == "user" && message["content"].is_array()) {
            for (const Json& block : message["content"]) {
                if (block.value("type", "") == "image_url")
                    image = block["image_url"].value("url", "");
            }
        }
    }
    ASSERT_TRUE(report) << second->dump(2).substr(0, 4000);
    EXPECT_NE(report->find("meta: name=Hello Card, size=small"), std::string::npos) << *report;
    EXPECT_NE(report->find("Settings: greeting ("), std::string::npos) << *report;
    EXPECT_NE(report->find("No errors."), std::string::npos) << *report;
    EXPECT_NE(report->find("Screenshot attached."), std::string::npos) << *report;
    ASSERT_TRUE(image);
    // The data address of a PNG: its signature in Base64.
    EXPECT_EQ(image->rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u) << image->substr(0, 60);

    ASSERT_TRUE(session.draft());
    EXPECT_EQ(session.draft()->version, 1);
    EXPECT_EQ(session.draft()->name, "Hello Card");
    EXPECT_TRUE(session.draft()->errors.empty());
    EXPECT_EQ(session.entries().back().text, "Made a card that says hello.");

    session.install(AIWidgetSession::MenuBar::No);
    // The id is waited for with the loop running, since the lines below read it.
    ASSERT_TRUE(waitUntil([&] { return session.installedID().has_value(); }));
    auto widget = store.widget(*session.installedID());
    ASSERT_TRUE(widget);
    // The path comes from the widget's name: "Hello Card" becomes the folder hello-card.widget
    // under AI Widgets.
    EXPECT_EQ(widget->relativePath, "AI Widgets/hello-card.widget/index.jsx");
    EXPECT_TRUE(store.prefs(widget->id).enabled);
    EXPECT_FALSE(store.prefs(widget->id).menuBar);
    EXPECT_EQ(fileText(m_folder.path() / "widgets" / widget->relativePath), widgetCode);
}

} // namespace
} // namespace zembrio::testing
