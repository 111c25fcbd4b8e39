// BridgeHandler: the trust test, invalid messages, what goes to the owner, and the replies to data-source
// requests, commands (run for real), fetches and addresses to open.
#include "Bridge/BridgeHandler.h"

#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Testing/EmptySystemHub.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "TestSupport.h"

#include <chrono>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

using namespace zembrio;
using zembrio::testing::nestedArrays;
using zembrio::testing::TemporaryFolder;

namespace {

// The default frame of post. The trust test needs both parts, the main-frame flag and the address,
// and the first test below breaks them one at a time.
const FrameIdentity runtimeFrame { true, "zembrio://app/runtime/index.html" };

// Keeps what the handler hands over or reports as blocked, and answers permission questions from
// its constructor arguments and public fields, which a test may change between posts.
class FakeOwner final : public BridgeDelegate {
public:
    // Leaving allowsNetwork empty is a third choice besides yes and no: the base class then
    // decides.
    FakeOwner(
        std::filesystem::path folder, bool allowsCommands = true, std::optional<bool> allowsNetwork = {})
        : m_folder(std::move(folder))
        , m_allowsCommands(allowsCommands)
        , m_allowsNetwork(allowsNetwork)
    {
    }

    void bridge(const BridgeMessage& message) override
    {
        // Stored before the hook runs, so a hook that looks at received finds the current message
        // there already.
        received.push_back(message);
        if (onMessage)
            onMessage(message);
    }
    std::filesystem::path commandDirectory() const override { return m_folder; }
    bool allowsCommands() const override { return m_allowsCommands; }
    bool allowsNetwork() const override
    {
        // As the fetch test shows, the base class allows the network where commands are allowed:
        // an owner made with only false for commands has its fetches refused.
        return m_allowsNetwork ? *m_allowsNetwork : BridgeDelegate::allowsNetwork();
    }
    void commandBlocked(const std::string& command) override { blockedCommands.push_back(command); }
    void networkBlocked(const std::string& url) override { blockedURLs.push_back(url); }
    // The comparison is exact, so refusing "calendar" still lets "Calendar" through to the hub.
    bool allowsSource(const std::string& source) const override { return !refusedSources.contains(source); }
    bool allowsSourceActions() const override { return allowsActions; }
    // Nothing is returned for a copy the page doesn't show; the handler then passes the hub an
    // empty widget name.
    std::optional<std::string> widgetNameOf(const std::string& copyID) const override
    {
        auto found = shownWidgets.find(copyID);
        return found == shownWidgets.end() ? std::nullopt : std::optional(found->second);
    }

    std::set<std::string> refusedSources;
    // The copies the page shows, with their widgets' names.
    std::map<std::string, std::string> shownWidgets;
    bool allowsActions { true };
    std::vector<BridgeMessage> received;
    std::vector<std::string> blockedCommands;
    std::vector<std::string> blockedURLs;
    // Called from inside bridge, before the page has its reply, which lets a test look at the
    // state the owner would see at that moment.
    std::function<void(const BridgeMessage&)> onMessage;

private:
    std::filesystem::path m_folder;
    bool m_allowsCommands;
    std::optional<bool> m_allowsNetwork;
};

// A hub that keeps every request until the test answers it.
class ScriptedHub final : public SystemHub {
public:
    // One record serves both calls. A read fills in the source and the callback alone and leaves
    // the other fields at the values given here.
    struct Request {
        std::string source;
        std::string action; // empty for a read
        Json arguments;
        // Calling it is how a test answers the request, at any time and in any order.
        Callback callback;
        MayRunCommands mayRun { MayRunCommands::No };
        std::string widgetName;
    };

    void get(const std::string& source, const ShownCopies&, Callback callback) override
    {
        requests.push_back({ source, {}, nullptr, std::move(callback) });
    }
    void perform(const std::string& source, const std::string& action, const Json& arguments,
        const ActionCaller& caller, Callback callback) override
    {
        // The name, the action and the arguments are copied, since the record is read long after
        // the call that brought the references has returned.
        requests.push_back(
            { source, action, arguments, std::move(callback), caller.mayRunCommands, caller.widgetName });
    }
    void setSubscriptions(const Subscriptions&, std::weak_ptr<SystemClient>) override { }
    void removeClient(const SystemClient&) override { }

    std::vector<Request> requests;
};

// The handler with its services; messages are posted from the runtime page unless told otherwise, and
// replies collected in order.
class BridgeFixture : public ::testing::Test {
protected:
    // The context is made first because the queue takes it, and the shell and the fetcher take the
    // queue. The shell's last argument is its number of slots: with one, commands run one after
    // the other, which the tests for refused commands depend on.
    BridgeFixture()
        : m_context(g_main_context_new())
        , m_queue(m_context)
        , m_shell(
              m_queue,
              [] {
                  // A fixed search path, so that the commands are found whatever environment the
                  // tests are started in.
                  return ShellRunner::Environment { { "PATH", "/usr/bin:/bin" } };
              },
              1)
        , m_fetcher(m_queue)
        , handler({ hub, network, m_shell, workspace, m_fetches, m_fetcher, m_queue })
    {
        owner = std::make_shared<FakeOwner>(folder.path());
        handler.setDelegate(owner);
    }
    ~BridgeFixture() override { g_main_context_unref(m_context); }

    // Posts the body; the returned index names its reply in replies.
    std::size_t post(const std::string& body, FrameIdentity frame = runtimeFrame)
    {
        // The slot must exist before handle is called, since refusals and invalid messages are
        // answered inside it. That is also why many tests can read the reply straight after the
        // post.
        std::size_t index = m_replies.size();
        m_replies.emplace_back();
        handler.handle({ body, std::move(frame), [this, index](PageReply reply) {
                            // Each message gets one reply. A second one fails the test here,
                            // whichever test is running.
                            EXPECT_FALSE(m_replies[index]) << "a second reply";
                            m_replies[index] = std::move(reply);
                        } });
        return index;
    }
    std::size_t postJson(const Json& body) { return post(body.dump()); }

    const std::optional<PageReply>& reply(std::size_t index) const { return m_replies[index]; }
    // The index the next post's reply will have.
    std::size_t nextIndex() const { return m_replies.size(); }

    // Runs the main queue until the reply came, within a generous bound.
    std::optional<PageReply> awaitReply(std::size_t index)
    {
        auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!m_replies[index] && std::chrono::steady_clock::now() < bound) {
            // Handles what is ready without blocking, so the time bound is looked at again even
            // when no event comes. After the bound an empty optional is returned, which fails the
            // caller's comparison.
            while (g_main_context_iteration(m_context, false)) { }
            if (!m_replies[index])
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return m_replies[index];
    }

    // A null owner stands for one that is gone. The owner member is then null too, so a test must
    // not read it before it sets another.
    void useOwner(std::shared_ptr<FakeOwner> newOwner)
    {
        owner = std::move(newOwner);
        handler.setDelegate(owner);
    }

    TemporaryFolder folder;
    ScriptedHub hub;
    NetworkAccess network;
    RecordingWorkspace workspace;

private:
    GMainContext* m_context;
    GLibMainQueue m_queue;
    ShellRunner m_shell;
    FetchGovernor m_fetches;
    WidgetFetcher m_fetcher;
    std::vector<std::optional<PageReply>> m_replies;

protected:
    // Declared after the services it is given, so that they are built before it and destroyed
    // after it.
    BridgeHandler handler;
    std::shared_ptr<FakeOwner> owner;
};

// A missing error is written as JSON null, which does not compare equal to an empty string.
PageReply commandReply(const std::string& output, std::optional<std::string> error)
{
    return PageReply::withValue(
        Json { { "output", output }, { "error", error ? Json(*error) : Json(nullptr) } });
}

} // namespace

TEST_F(BridgeFixture, RefusesEveryFrameButTheRuntimePagesMainFrame)
{
    // The first entry has the right address and fails only for being embedded. The last two are
    // main frames and fail for the host and for the scheme.
    const FrameIdentity untrusted[] = {
        { false, "zembrio://app/runtime/index.html" }, // an embedded frame of the app's own scheme
        { false, "zembrio://app/widgets/embedded.html" },
        { false, "about:srcdoc" },
        { false, "about:blank" },
        { true, "zembrio://elsewhere/runtime/index.html" },
        { true, "https://app/runtime/index.html" },
    };
    // Most of these would leave a trace if they were carried out. The last isn't JSON at all, and
    // since it gets the same refusal as the others, the frame must be tested before the body is
    // parsed.
    const std::string bodies[] = {
        R"({"type":"ready"})",
        R"({"type":"run","command":"touch ran"})",
        R"({"type":"system.get","source":"cpu"})",
        R"({"type":"openURL","url":"https://example.com"})",
        R"({"type":"status","id":"w","status":"ok","meta":{"network":["a.com"]}})",
        "not even JSON",
    };
    for (const auto& frame : untrusted) {
        for (const auto& body : bodies) {
            auto index = post(body, frame);
            EXPECT_EQ(reply(index), PageReply::failure("Not available here")) << frame.url << " " << body;
        }
    }
    // Together these look at each place a message could have left a trace: the owner, the hub, the
    // opened addresses and the hosts declared for "w".
    EXPECT_TRUE(owner->received.empty());
    EXPECT_TRUE(hub.requests.empty());
    EXPECT_TRUE(workspace.opened().empty());
    EXPECT_TRUE(network.hosts(std::optional<std::string>("w")).empty());
    // A command that had gone to the runner would run before this one, which shares its single slot.
    EXPECT_EQ(awaitReply(postJson(Json { { "type", "run" }, { "command", "ls" } })),
        commandReply("", std::nullopt));
}

TEST_F(BridgeFixture, AnswersInvalidMessagesWithNothing)
{
    // These fail in different ways: text that isn't JSON, an array around the message, a type in
    // the wrong case or under another key, and required fields left out.
    const std::string bodies[] = {
        "not JSON",
        "",
        R"([{"type":"ready"}])",
        R"({"type":"Ready"})",
        R"({"kind":"ready"})",
        R"({"type":"run"})",
        R"({"type":"moved","id":"w","x":1})",
        R"({"type":"system.get"})",
        // Nested far deeper than any message needs: refused while parsing, before anything recurses.
        R"({"type":"status","id":"w","status":"ok","settings":[{"key":"k","type":"text","default":)"
            + nestedArrays(30'000) + "}]}",
        R"({"type":"system.action","source":"cpu","action":"a","args":{"x":)" + nestedArrays(1'000'000)
            + "}}",
    };
    // A trusted page gets an empty reply for a bad message, not a failure, and gets it before
    // handle returns.
    for (const auto& body : bodies)
        EXPECT_EQ(reply(post(body)), PageReply::none()) << body;
    EXPECT_TRUE(owner->received.empty());
    EXPECT_TRUE(hub.requests.empty());
}

TEST_F(BridgeFixture, HandsEveryOtherKindToTheOwner)
{
    const std::string bodies[] = {
        R"({"type":"rects","rects":[{"x":0,"y":0,"width":1,"height":1}]})",
        R"({"type":"dockTabs"})",
        R"({"type":"resized","id":"w","scale":2})",
        R"({"type":"preview","errors":["x"]})",
        R"({"type":"moved","id":"w","x":1,"y":2})",
        R"({"type":"dragging","active":true})",
        R"({"type":"system.subscriptions","sources":{"cpu":1000}})",
        R"({"type":"glass","items":[]})",
        R"({"type":"webviews","items":[]})",
        R"({"type":"contextMenu","id":"w"})",
        R"({"type":"stack.select","stack":"s","widget":"w"})",
        R"({"type":"log","message":"hello"})",
        R"({"type":"ready"})",
        R"({"type":"status","id":"w","status":"notWidget"})",
    };
    std::vector<BridgeMessage> expected;
    for (const auto& body : bodies) {
        // The reply comes only after the owner has seen the message.
        std::size_t index = nextIndex();
        // The hook refers to this round's index and body, so it is replaced in each round and must
        // not run after the loop. Changing the owner below sees to that.
        owner->onMessage = [&](const BridgeMessage&) { EXPECT_FALSE(reply(index)) << body; };
        // Confirms that the hook watched the right slot: the post must get the index that was
        // predicted for it.
        ASSERT_EQ(post(body), index);
        EXPECT_EQ(reply(index), PageReply::none()) << body;
        // Reading the same text again gives the expected message. The result is used without a
        // test, so each body in the list must be a valid message.
        expected.push_back(*BridgeMessage::read(Json::parse(body)));
    }
    EXPECT_EQ(owner->received, expected);
    EXPECT_TRUE(hub.requests.empty());

    // Without an owner the messages are dropped, each still with its empty reply.
    useOwner(nullptr);
    for (const auto& body : bodies)
        EXPECT_EQ(reply(post(body)), PageReply::none()) << body;
}

TEST_F(BridgeFixture, DeclaresHostsBeforeTheOwnerSeesTheStatus)
{
    using Owner = std::optional<std::string>;
    // One entry for each status the owner receives, holding the hosts declared for "news" at that
    // very moment and not after the reply.
    std::vector<std::vector<std::string>> seen;
    owner->onMessage = [&](const BridgeMessage&) { seen.push_back(network.hosts(Owner("news"))); };
    post(
        R"({"type":"status","id":"news~2","status":"ok","meta":{"network":["API.news.example","*.cdn.example"]}})");
    post(
        R"({"type":"status","id":"news","status":"error","message":"Broke","meta":{"network":["api.news.example"]}})");
    // The report of copy "news~2" declares for the widget "news", and "API.news.example" is stored
    // in lower case. The error report after it carries no usable meta, so it leaves the widget
    // with no hosts although its JSON names one.
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>> { { "api.news.example", "*.cdn.example" }, {} }));

    // An owner that is gone does not keep the hosts from being declared.
    useOwner(nullptr);
    // A single string in place of a list counts as a list of one host.
    post(R"({"type":"status","id":"news~3","status":"ok","meta":{"network":"api.news.example"}})");
    EXPECT_EQ(network.hosts(Owner("news")), std::vector<std::string> { "api.news.example" });

    // A page that may not fetch (a preview) declares nothing for the copy id it reports.
    useOwner(std::make_shared<FakeOwner>(folder.path(), false));
    // This owner allows no commands and so, by the base class's answer, no network. The earlier
    // declaration must stay as it was, neither replaced nor emptied.
    post(R"({"type":"status","id":"news","status":"ok","meta":{"network":["evil.example"]}})");
    EXPECT_EQ(network.hosts(Owner("news")), std::vector<std::string> { "api.news.example" });
}

TEST_F(BridgeFixture, AnswersDataSourceRequestsWhenTheHubDoes)
{
    // The hub keeps the requests in the order of these four posts, so its entries 0 to 3 belong to
    // read, act, noResult and failed.
    auto read = post(R"({"type":"system.get","source":"cpu"})");
    auto act = post(R"({"type":"system.action","source":"music","action":"play","args":{"id":3}})");
    auto noResult = post(R"({"type":"system.action","source":"music","action":"pause"})");
    auto failed = post(R"({"type":"system.get","source":"nothing"})");
    ASSERT_EQ(hub.requests.size(), 4u);
    EXPECT_EQ(hub.requests[1].source, "music");
    EXPECT_EQ(hub.requests[1].action, "play");
    EXPECT_EQ(hub.requests[1].arguments, (Json { { "id", 3 } }));
    // Arguments the page left out reach the hub as an empty object, not as null.
    EXPECT_EQ(hub.requests[2].arguments, Json::object());
    EXPECT_FALSE(reply(read));

    // Answers may come in any order.
    hub.requests[3].callback(failure(SystemHub::unknownSourceText("nothing")));
    hub.requests[2].callback(Json(nullptr));
    hub.requests[1].callback(Json { { "playing", true } });
    hub.requests[0].callback(Json { { "usage", 0.25 } });
    // The hub's answer is wrapped, under "data" for a read and under "result" for an action. A
    // null result stays in the reply as null, which sets it apart from an empty reply.
    EXPECT_EQ(reply(read), PageReply::withValue(Json { { "data", { { "usage", 0.25 } } } }));
    EXPECT_EQ(reply(act), PageReply::withValue(Json { { "result", { { "playing", true } } } }));
    EXPECT_EQ(reply(noResult), PageReply::withValue(Json { { "result", nullptr } }));
    EXPECT_EQ(reply(failed), PageReply::failure("Unknown system source \"nothing\""));
    EXPECT_TRUE(owner->received.empty());
}

TEST_F(BridgeFixture, RefusesTheReadsAndActionsTheOwnerDoesNotAllow)
{
    const std::string sourceRefused
        = "Previews don't read personal data; add sample data with `export const preview`.";
    const std::string actionRefused = "Previews don't change anything on this computer.";
    // Changes the owner already in use, so the handler has to ask it at each request and can't
    // rely on what it allowed when it was set.
    owner->refusedSources = { "calendar", "files" };
    owner->allowsActions = false;
    struct Case {
        std::string body;
        std::optional<PageReply> reply; // none: handed to the hub
    };
    const Case cases[] = {
        { R"({"type":"system.get","source":"calendar"})", PageReply::failure(sourceRefused) },
        { R"({"type":"system.get","source":"files"})", PageReply::failure(sourceRefused) },
        { R"({"type":"system.get","source":"Calendar"})", std::nullopt },
        { R"({"type":"system.get","source":"cpu"})", std::nullopt },
        // Every action is refused, of a source the page may read or not, known or not.
        { R"({"type":"system.action","source":"cpu","action":"refresh"})",
            PageReply::failure(actionRefused) },
        { R"({"type":"system.action","source":"files","action":"open","args":{"path":"/"}})",
            PageReply::failure(actionRefused) },
        { R"({"type":"system.action","source":"nothing","action":"x"})", PageReply::failure(actionRefused) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(reply(post(c.body)), c.reply) << c.body;
    // Only the two reads that were not refused arrived. "Calendar" keeps its spelling, as the
    // handler passes the name on as written.
    ASSERT_EQ(hub.requests.size(), 2u);
    EXPECT_EQ(hub.requests[0].source, "Calendar");
    EXPECT_EQ(hub.requests[1].source, "cpu");
    EXPECT_TRUE(owner->received.empty());

    // Other owners keep both.
    useOwner(std::make_shared<FakeOwner>(folder.path()));
    post(R"({"type":"system.get","source":"calendar"})");
    post(R"({"type":"system.action","source":"files","action":"open","args":{"path":"/"}})");
    // The hub still holds the first two requests, so the two new ones are at 2 and 3.
    ASSERT_EQ(hub.requests.size(), 4u);
    EXPECT_EQ(hub.requests[2].source, "calendar");
    EXPECT_EQ(hub.requests[3].action, "open");
}

TEST_F(BridgeFixture, AnActionNamesTheWidgetOnlyOfACopyThePageShows)
{
    owner->shownWidgets = { { "frame-1", "Photo Frame" } };
    // In turn: a copy that is shown, one that isn't, a value of the wrong JSON type, and no copy
    // at all.
    const char* bodies[] = {
        R"({"type":"system.action","source":"photos","action":"requestAccess","copy":"frame-1"})",
        R"({"type":"system.action","source":"photos","action":"requestAccess","copy":"bank-1"})",
        R"({"type":"system.action","source":"photos","action":"requestAccess","copy":["frame-1"]})",
        R"({"type":"system.action","source":"photos","action":"requestAccess"})",
    };
    for (const char* body : bodies)
        post(body);
    ASSERT_EQ(hub.requests.size(), 4u);
    EXPECT_EQ(hub.requests[0].widgetName, "Photo Frame");
    // A copy that can't be matched doesn't stop the action. It still goes to the hub, only without
    // a name.
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(hub.requests[i].widgetName, "") << bodies[i];
}

TEST_F(BridgeFixture, ActionsMayStartProgramsOnlyForPagesThatMayRunCommands)
{
    const std::string body = R"({"type":"system.action","source":"apps","action":"activate","args":{}})";
    post(body);
    auto withoutCommands = std::make_shared<FakeOwner>(folder.path(), false);
    useOwner(withoutCommands);
    post(body);
    // The second action is handed on too. An owner without commands changes only the permission
    // that goes with it, and what to do with that is left to the hub.
    ASSERT_EQ(hub.requests.size(), 2u);
    EXPECT_EQ(hub.requests[0].mayRun, SystemHub::MayRunCommands::Yes);
    EXPECT_EQ(hub.requests[1].mayRun, SystemHub::MayRunCommands::No);
}

TEST(BridgeHandler, AnswersEverySourceOfTheEmptyHubAsUnknown)
{
    EmptySystemHub hub;
    NetworkAccess network;
    RecordingWorkspace workspace;
    GMainContext* context = g_main_context_new();
    {
        // The inner block ends the queue and all that was built on it before the context is
        // released below.
        GLibMainQueue queue(context);
        ShellRunner shell(queue, [] { return ShellRunner::Environment {}; });
        FetchGovernor fetches;
        WidgetFetcher fetcher(queue);
        // No owner is set here, and the requests still reach the hub: the expected texts are the
        // hub's own, not a refusal.
        BridgeHandler handler({ hub, network, shell, workspace, fetches, fetcher, queue });
        std::vector<PageReply> replies;
        auto collect = [&](PageReply reply) { replies.push_back(std::move(reply)); };
        // Both replies come before handle returns, so the queue never has to run.
        handler.handle({ R"({"type":"system.get","source":"cpu"})", runtimeFrame, collect });
        handler.handle(
            { R"({"type":"system.action","source":"music","action":"play"})", runtimeFrame, collect });
        EXPECT_EQ(replies,
            (std::vector<PageReply> { PageReply::failure("Unknown system source \"cpu\""),
                PageReply::failure("Unknown system source \"music\"") }));
    }
    g_main_context_unref(context);
}

TEST_F(BridgeFixture, RunsCommandsInTheOwnersFolder)
{
    // With -P the shell prints the path with symbolic links resolved, and so the expected path is
    // made canonical too. What goes to standard error comes back as the error.
    auto output = post(R"({"type":"run","command":"pwd -P; echo oops >&2"})");
    EXPECT_FALSE(reply(output));
    EXPECT_EQ(awaitReply(output),
        commandReply(std::filesystem::canonical(folder.path()).native() + "\n", "oops\n"));
    // The exit status isn't reported. A command that fails without writing anything looks the same
    // as one that succeeded.
    EXPECT_EQ(awaitReply(post(R"({"type":"run","command":"exit 3"})")), commandReply("", std::nullopt));
    EXPECT_TRUE(owner->received.empty());
}

TEST_F(BridgeFixture, AnswersCommandsItMayNotRunWithEmptyOutput)
{
    struct Case {
        const char* name;
        std::shared_ptr<FakeOwner> owner;
        std::vector<std::string> blocked;
    };
    // Being allowed to use the network does not let a page run commands. When the owner is gone
    // there is nobody to tell, so the last list is not compared.
    const Case cases[] = {
        { "preview page", std::make_shared<FakeOwner>(folder.path(), false, false), { "touch ran" } },
        { "network only", std::make_shared<FakeOwner>(folder.path(), false, true), { "touch ran" } },
        { "owner gone", nullptr, {} },
    };
    for (const auto& c : cases) {
        useOwner(c.owner);
        // The page sees the reply of a command that printed nothing, at once. Only the owner
        // learns that the command was blocked.
        EXPECT_EQ(reply(post(R"({"type":"run","command":"touch ran"})")), commandReply("", std::nullopt))
            << c.name;
        if (c.owner) {
            EXPECT_EQ(c.owner->blockedCommands, c.blocked) << c.name;
        }
    }
    // A command that had gone to the runner would have run before this one, which shares its single slot.
    useOwner(std::make_shared<FakeOwner>(folder.path()));
    // The new owner has the same folder as the refused ones, so a file left by "touch ran" would
    // show up in this output.
    EXPECT_EQ(awaitReply(post(R"({"type":"run","command":"ls"})")), commandReply("", std::nullopt));
}

TEST_F(BridgeFixture, ChecksFetchesInOrder)
{
    network.declare("news", Json { { "network", { "api.news.example" } } });
    const auto allowed = std::make_shared<FakeOwner>(folder.path());
    const auto preview = std::make_shared<FakeOwner>(folder.path(), false, false);
    const auto noCommands = std::make_shared<FakeOwner>(folder.path(), false);
    // The blocked list is what the owner hears of. It is told only when its own permission refuses
    // the fetch, not for a bad address or an undeclared host.
    struct Case {
        std::shared_ptr<FakeOwner> owner;
        Json fetch;
        std::string failure;
        std::vector<std::string> blocked;
    };
    const std::string offline
        = "Previews don't load from the network; add sample data with `export const preview`.";
    // The checks run in this order: the address, the owner's permission, the declared hosts. So
    // the preview page's mailto address is called no web address, though that page couldn't load
    // anything anyway. Without an owner field no host counts as declared, and ftp is refused even
    // for a declared host.
    const Case cases[] = {
        // The address is tested first, before any permission.
        { preview, { { "url", "mailto:me@news.example" }, { "owner", "news" } },
            "Not a web address: mailto:me@news.example", {} },
        { allowed, { { "url", "not a url" }, { "owner", "news" } }, "Not a web address: not a url", {} },
        { allowed, { { "url", "https:///path" }, { "owner", "news" } }, "Not a web address: https:///path",
            {} },
        { preview, { { "url", "https://api.news.example/today" }, { "owner", "news" } }, offline,
            { "https://api.news.example/today" } },
        { noCommands, { { "url", "https://api.news.example/a" }, { "owner", "news" } }, offline,
            { "https://api.news.example/a" } },
        { nullptr, { { "url", "https://api.news.example/b" }, { "owner", "news" } }, offline, {} },
        { allowed, { { "url", "https://evil.example/x" }, { "owner", "news~2" } },
            "evil.example isn't in the widget's meta.network, so it can't load from there.", {} },
        { allowed, { { "url", "https://api.news.example/x" } },
            "api.news.example isn't in the widget's meta.network, so it can't load from there.", {} },
        { allowed, { { "url", "ftp://api.news.example/x" }, { "owner", "news" } },
            "api.news.example isn't in the widget's meta.network, so it can't load from there.", {} },
    };
    for (const auto& c : cases) {
        useOwner(c.owner);
        Json body = c.fetch;
        body["type"] = "fetch";
        // Every case is refused inside handle, so no network is needed and the reply can be read
        // at once.
        EXPECT_EQ(reply(postJson(body)), PageReply::failure(c.failure)) << body.dump();
        if (c.owner) {
            EXPECT_EQ(c.owner->blockedURLs, c.blocked) << body.dump();
            // The same owners are used by several cases, so one case's address must not be left
            // for the next.
            c.owner->blockedURLs.clear();
        }
    }
}

TEST_F(BridgeFixture, OpensOnlyWebAndMailAddressesWhereCommandsAreAllowed)
{
    struct Case {
        std::string url;
        bool opened;
    };
    const Case cases[] = {
        { "https://example.com/a", true },
        { "HTTPS://Example.com/b", true },
        { "http://example.com", true },
        { "mailto:me@example.com", true },
        { "MailTo:me@example.com", true },
        { "javascript:alert(1)", false },
        { "file:///etc/passwd", false },
        { "zembrio://app/runtime/index.html", false },
        { "example.com", false },
        { "not a url", false },
        { "", false },
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // The reply is empty whether the address was opened or not, so only the workspace shows
        // the difference.
        EXPECT_EQ(reply(postJson(Json { { "type", "openURL" }, { "url", c.url } })), PageReply::none())
            << c.url;
        if (c.opened)
            expected.push_back(c.url);
    }
    EXPECT_EQ(workspace.opened(), expected);

    // Neither permission to use the network nor a missing owner is enough to open an address.
    for (auto other :
        { std::make_shared<FakeOwner>(folder.path(), false, true), std::shared_ptr<FakeOwner>() }) {
        useOwner(other);
        EXPECT_EQ(reply(post(R"({"type":"openURL","url":"https://example.com/c"})")), PageReply::none());
    }
    EXPECT_EQ(workspace.opened(), expected);
}
