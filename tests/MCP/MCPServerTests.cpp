// The agent tool server process: its replies to each method, its read loop, and forwarding a call to the app.
#include "MCP/MCPServer.h"

#include "MCP/LineBuffer.h"
#include "MCP/MCPToolHost.h"
#include "MCP/MCPToolResult.h"
#include "Support/FileDescriptor.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

// Runs the MCP server in three ways: single messages passed to handle(), whole byte streams
// through run() over pipes, and forward() against a Unix socket. The harness supplies the guide,
// the on/off switch and a forward callback that only records, so the first two ways need no app.
// For the third, ScriptedApp plays the app, and the launch and pause callbacks of a Road are
// counters or do nothing, so retries take no real waiting.
struct ServerHarness {
    bool enabled { true };
    // Each call that reached the forward callback, as name and arguments, in order. Empty means
    // the server answered by itself.
    std::vector<std::pair<std::string, Json>> forwarded;

    // The callbacks hold a pointer to this harness, so it must outlive the server. The switch is
    // read when the server asks, not copied here.
    MCPServer server()
    {
        return MCPServer({
            .docs = [] { return std::string("# Guide"); },
            .isEnabled = [this] { return enabled; },
            .version = "2.5",
            .forward =
                [this](const std::string& name, const Json& arguments) {
                    forwarded.emplace_back(name, arguments);
                    // The "from" member marks the reply, so a test can tell the app's answer from
                    // one the server made.
                    return Json { { "content", Json::array() }, { "isError", false }, { "from", "app" } };
                },
        });
    }
};

Json request(Json id, std::string method, std::optional<Json> params = std::nullopt)
{
    Json message { { "jsonrpc", "2.0" }, { "id", std::move(id) }, { "method", std::move(method) } };
    // Without params the member is left out altogether, which isn't the same message as one with
    // null params.
    if (params)
        message["params"] = *params;
    return message;
}

std::string textOf(const Json& reply)
{
    return reply["result"]["content"][0]["text"].get<std::string>();
}

} // namespace

TEST(MCPServer, RepliesNeedAMethodAndAnID)
{
    ServerHarness harness;
    auto server = harness.server();
    EXPECT_FALSE(server.handle(Json { { "id", 1 } }));
    // A method that isn't a string counts as no method: there is no reply at all, not even an
    // error.
    EXPECT_FALSE(server.handle(Json { { "id", 1 }, { "method", 5 } }));
    // A notification is not acted on, whatever its method.
    EXPECT_FALSE(
        server.handle(Json { { "method", "tools/call" }, { "params", { { "name", "list_widgets" } } } }));
    EXPECT_TRUE(harness.forwarded.empty());
    // The id comes back as it came, null included.
    for (const Json& id : { Json(nullptr), Json("abc"), Json(7), Json({ { "a", 1 } }) }) {
        // The id may be of any JSON type, even an object, and a null id still counts as an id: the
        // message gets a reply, unlike one with no id member.
        auto reply = server.handle(request(id, "ping"));
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, Json({ { "jsonrpc", "2.0" }, { "id", id }, { "result", Json::object() } }));
    }
}

TEST(MCPServer, AnswersEachMethod)
{
    ServerHarness harness;
    auto server = harness.server();
    struct Case {
        const char* name;
        Json message;
        Json expected; // members of the reply that must hold these values, by JSON pointer
    };
    // Any text version a client sends is echoed, even "1999-x"; without one, or with a number, the
    // server gives its own. -32601 is JSON-RPC's code for an unknown method. A read without an
    // address gets the same code as a read of an unknown one.
    const std::vector<Case> cases {
        { "initialize without params", request(1, "initialize"),
            { { "/result/protocolVersion", "2025-06-18" }, { "/result/serverInfo/name", "zembrio" },
                { "/result/serverInfo/title", "Zembrio" }, { "/result/serverInfo/version", "2.5" },
                { "/result/capabilities",
                    { { "tools", Json::object() }, { "resources", Json::object() },
                        { "prompts", Json::object() } } } } },
        { "initialize with a numeric version", request(1, "initialize", Json { { "protocolVersion", 3 } }),
            { { "/result/protocolVersion", "2025-06-18" } } },
        { "initialize with any text version",
            request(1, "initialize", Json { { "protocolVersion", "1999-x" } }),
            { { "/result/protocolVersion", "1999-x" } } },
        { "an unknown method", request(2, "tools/lists"),
            { { "/error/code", -32601 }, { "/error/message", "Method not found: tools/lists" } } },
        { "resources/list", request(3, "resources/list"),
            { { "/result/resources/0/uri", "zembrio://docs/llms.txt" },
                { "/result/resources/0/mimeType", "text/markdown" } } },
        { "resources/read", request(4, "resources/read", Json { { "uri", "zembrio://docs/llms.txt" } }),
            { { "/result/contents/0/text", "# Guide" } } },
        { "resources/read of another address",
            request(5, "resources/read", Json { { "uri", "zembrio://x" } }),
            { { "/error/code", -32002 }, { "/error/message", "Resource not found" } } },
        { "resources/read without an address", request(5, "resources/read"), { { "/error/code", -32002 } } },
        { "prompts/list", request(6, "prompts/list"),
            { { "/result/prompts/0/name", "design_widget" },
                { "/result/prompts/0/arguments/0/required", true } } },
        { "tools/list", request(7, "tools/list"), { { "/result/tools/0/name", "read_docs" } } },
    };
    for (const auto& c : cases) {
        auto reply = server.handle(c.message);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ((*reply)["jsonrpc"], "2.0") << c.name;
        // A member missing from the reply is read as null, so the check fails with the case's name
        // and pointer instead of throwing.
        for (const auto& [pointer, value] : c.expected.items())
            EXPECT_EQ(reply->value(Json::json_pointer(pointer), Json()), value) << c.name << " " << pointer;
    }
}

TEST(MCPServer, InstructionsAndPromptReadAsWritten)
{
    ServerHarness harness;
    auto server = harness.server();
    auto instructions
        = (*server.handle(request(1, "initialize")))["result"]["instructions"].get<std::string>();
    EXPECT_TRUE(instructions.starts_with(
        "Zembrio shows JSX widgets on the Linux desktop. To make a widget: read_docs"));
    EXPECT_TRUE(instructions.ends_with("for a second copy with different settings, use duplicate_widget."));

    // Goes from the params straight to the prompt's text, with no params member when given
    // nullopt.
    auto prompt = [&](std::optional<Json> params) {
        return (*server.handle(request(1, "prompts/get", params)))["result"]["messages"][0]["content"]["text"]
            .get<std::string>();
    };
    EXPECT_TRUE(prompt(std::nullopt)
                    .starts_with("Make a Zembrio desktop widget: a useful widget.\nFirst call read_docs and "
                                 "follow \"Follow the themes"));
    // The prompt's name is not looked at.
    EXPECT_TRUE(prompt(Json { { "name", "other" }, { "arguments", { { "idea", "a tide table" } } } })
                    .starts_with("Make a Zembrio desktop widget: a tide table.\n"));
    // An idea that isn't text is treated like a missing one, and the prompt falls back to "a
    // useful widget".
    EXPECT_TRUE(prompt(Json { { "arguments", { { "idea", 4 } } } })
                    .starts_with("Make a Zembrio desktop widget: a useful widget."));
}

TEST(MCPServer, ToolCallsGoToTheAppExceptTheGuide)
{
    ServerHarness harness;
    auto server = harness.server();
    // The guide comes from the docs callback inside the server process, so it can be read without
    // the app.
    auto docs = *server.handle(request(1, "tools/call", Json { { "name", "read_docs" } }));
    EXPECT_EQ(docs["result"],
        Json::parse(R"({"content": [{"type": "text", "text": "# Guide"}], "isError": false})"));
    EXPECT_TRUE(harness.forwarded.empty());

    auto listed = *server.handle(
        request(2, "tools/call", Json { { "name", "list_widgets" }, { "arguments", { { "a", 1 } } } }));
    EXPECT_EQ(listed["result"]["from"], "app");
    // Without a name, and with arguments that are no object, the call goes on with the empty name and none.
    server.handle(request(3, "tools/call", Json { { "arguments", "x" } }));
    // Two and not three, since read_docs never reached the callback.
    ASSERT_EQ(harness.forwarded.size(), 2u);
    EXPECT_EQ(harness.forwarded[0], std::make_pair(std::string("list_widgets"), Json({ { "a", 1 } })));
    EXPECT_EQ(harness.forwarded[1], std::make_pair(std::string(), Json::object()));
}

TEST(MCPServer, TurnedOffAnswersEveryToolItself)
{
    ServerHarness harness;
    // The switch is off for read_docs as well, although that tool needs no app.
    harness.enabled = false;
    auto server = harness.server();
    for (const char* name : { "read_docs", "list_widgets", "" }) {
        auto reply = *server.handle(request(1, "tools/call", Json { { "name", name } }));
        EXPECT_EQ(textOf(reply),
            "MCP is turned off in Zembrio. Ask the user to turn on “Allow AI apps to control Zembrio” in "
            "Zembrio › "
            "Settings › MCP.");
        // The refusal is a tool result marked as an error, not a JSON-RPC error, so its text sits
        // where any tool's text would.
        EXPECT_EQ(reply["result"]["isError"], true);
    }
    EXPECT_TRUE(harness.forwarded.empty());
}

// The read loop over pipes: what a client writes to the standard input, and the lines on the standard output.
class ServerLoop : public ::testing::Test {
protected:
    // Plays a client: one thread writes the input, another collects the output, and the server's
    // loop runs on the test's own thread until the input ends. The output is then cut at line
    // feeds and parsed.
    std::vector<Json> run(const std::string& input)
    {
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        // Writing and reading have threads of their own because a pipe holds only so much: a long
        // input or many replies would otherwise block for ever. A write may take only part of the
        // bytes, so the loop goes on with what is left. Closing the write end is what ends the
        // server's loop.
        std::thread writer([&] {
            std::string_view left = input;
            while (!left.empty()) {
                auto written = ::write(in[1], left.data(), std::min<std::size_t>(left.size(), 1 << 20));
                if (written <= 0)
                    break;
                left.remove_prefix(static_cast<std::size_t>(written));
            }
            ::close(in[1]);
        });
        std::string output;
        std::thread reader([&] {
            char chunk[4096];
            for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
                output.append(chunk, static_cast<std::size_t>(n));
        });
        // Returns once the input is at its end. The output's write end is closed right after it
        // and before the joins, because the reader stops only when no writer is left.
        harness.server().run(in[0], out[1]);
        ::close(out[1]);
        writer.join();
        reader.join();
        ::close(in[0]);
        ::close(out[0]);
        std::vector<Json> replies;
        std::size_t start = 0;
        for (auto end = output.find('\n'); end != std::string::npos; end = output.find('\n', start)) {
            replies.push_back(Json::parse(output.substr(start, end - start)));
            start = end + 1;
        }
        // After the last line feed nothing may remain. With no output both sides are 0, so silence
        // passes too.
        EXPECT_EQ(start, output.size()) << "every reply ends with a line feed";
        return replies;
    }

    ServerHarness harness;
};

TEST_F(ServerLoop, SkipsWhatIsNoMessage)
{
    // An empty line, broken JSON, an array, a string, a ping with an id and a ping without one:
    // only the fifth gets a reply.
    auto replies
        = run("\n{not json\n[1,2]\n\"text\"\n{\"id\":1,\"method\":\"ping\"}\n{\"method\":\"ping\"}\n");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["id"], 1);
}

TEST_F(ServerLoop, EndsAtOnceWithoutInput)
{
    EXPECT_TRUE(run("").empty());
}

TEST_F(ServerLoop, AnswersALineOverTheLimitWithTheParseErrorAndGoesOn)
{
    // The padding alone is as long as the limit, so the JSON around it takes the line over.
    std::string huge
        = "{\"id\":1,\"method\":\"ping\",\"pad\":\"" + std::string(LineBuffer::standardLimit, 'x') + "\"}";
    auto replies = run(huge + "\n{\"id\":2,\"method\":\"ping\"}\n");
    ASSERT_EQ(replies.size(), 2u);
    // The id is null although the line holds id 1, for an overlong line is dropped without being
    // parsed. The next message must be answered as usual.
    EXPECT_EQ(replies[0],
        Json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"));
    EXPECT_EQ(replies[1]["id"], 2);
}

// An app of the test's own on a socket: it answers each connection with the scripted bytes, then closes.
class ScriptedApp {
public:
    // Only stores its arguments. Nothing listens until listen() is called, which lets a test
    // choose the moment the app appears.
    ScriptedApp(const std::filesystem::path& path, std::string answer)
        : m_path(path)
        , m_answer(std::move(answer))
    {
    }
    ~ScriptedApp()
    {
        // Joined before the listener is closed, since the thread still uses that socket. After
        // listen() a client has to connect once, or this waits in accept for ever.
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    void listen()
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_TRUE(MCPToolHost::bindUnix(m_listener, m_path.string()));
        ASSERT_EQ(::listen(m_listener, 4), 0);
        // The socket listens before the thread starts, so a client may connect as soon as listen()
        // returns; its connection waits in the backlog until accept.
        m_thread = std::thread([this] {
            // One accept per listen(), so a single connection is served.
            int connection = ::accept(m_listener, nullptr, nullptr);
            std::string line;
            char c;
            // Reads up to the line feed or the end of the stream, since the request is one line of
            // JSON.
            while (::read(connection, &c, 1) == 1 && c != '\n')
                line += c;
            request = line;
            // The answer goes in small pieces.
            for (std::size_t i = 0; i < m_answer.size(); i += 3)
                (void)::send(connection, m_answer.data() + i, std::min<std::size_t>(3, m_answer.size() - i),
                    MSG_NOSIGNAL);
            ::close(connection);
        });
    }

    // Waits until the connection was answered.
    void finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    // Written by the thread, so read it only after finish() has joined that thread.
    std::string request;

private:
    std::filesystem::path m_path;
    std::string m_answer;
    // -1 until listen() has made the socket, which tells the destructor there is nothing to close.
    int m_listener { -1 };
    std::thread m_thread;
};

TEST(MCPServerForward, GivesTheAppsResultOrSaysWhyThereIsNone)
{
    const std::string noAnswer = "The Zembrio app didn't answer.";
    struct Case {
        const char* name;
        std::string answer;
        std::optional<Json> result; // none: the no-answer error
    };
    // In the second case an empty line comes first and is skipped, and the reply's id 9 isn't
    // compared with the 1 that was sent. A result has to be an object; anything else gives the
    // same error as a closed connection.
    const std::vector<Case> cases {
        { "a reply in pieces", "{\"id\":1,\"result\":{\"isError\":false,\"content\":[]}}\n",
            Json({ { "isError", false }, { "content", Json::array() } }) },
        { "bytes after the first line are ignored", "\n{\"id\":9,\"result\":{\"a\":1}}\n{\"b\":2}\n",
            Json({ { "a", 1 } }) },
        { "a last line without a line feed", "{\"result\":{\"a\":2}}", Json({ { "a", 2 } }) },
        { "closed without a reply", "", std::nullopt },
        { "not an object", "[1]\n", std::nullopt },
        { "a result that is no object", "{\"result\":3}\n", std::nullopt },
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        ScriptedApp app(folder.path() / "mcp.sock", c.answer);
        app.listen();
        int launches = 0;
        // The socket's path, how to start the app, what to do between attempts, and how many
        // attempts to make.
        MCPServer::Road road { folder.path() / "mcp.sock", [&] { ++launches; }, [] {}, 60 };
        auto result = MCPServer::forward(road, "list_widgets", Json { { "x", "/" } });
        if (c.result)
            EXPECT_EQ(result, *c.result) << c.name;
        else
            EXPECT_EQ(result, MCPToolResult::error(noAnswer).json()) << c.name;
        // The app was already listening, so nothing had to be started.
        EXPECT_EQ(launches, 0) << c.name;
        // Joins the app's thread first; before that the request may not be stored yet.
        app.finish();
        // The exact line sent: compact, with its keys in alphabetical order and the slash not
        // escaped.
        EXPECT_EQ(app.request, R"({"arguments":{"x":"/"},"id":1,"name":"list_widgets"})") << c.name;
    }
}

TEST(MCPServerForward, StartsTheAppOnceAndTriesAgainUntilItListens)
{
    TemporaryFolder folder;
    ScriptedApp app(folder.path() / "mcp.sock", "{\"result\":{\"a\":1}}\n");
    int launches = 0, pauses = 0;
    // The app listens from the third attempt on.
    MCPServer::Road road { folder.path() / "mcp.sock", [&] { ++launches; },
        [&] {
            // Listening begins inside the third pause, so the attempt after it connects. The count
            // therefore stays at 3, far below the 60 allowed.
            if (++pauses == 3)
                app.listen();
        },
        60 };
    EXPECT_EQ(MCPServer::forward(road, "list_widgets", Json::object()), Json({ { "a", 1 } }));
    // Failed attempts after the first don't start the app again.
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(pauses, 3);
}

TEST(MCPServerForward, GivesUpAfterTheLastAttempt)
{
    TemporaryFolder folder;
    int launches = 0, pauses = 0;
    MCPServer::Road road { folder.path() / "mcp.sock", [&] { ++launches; }, [&] { ++pauses; }, 60 };
    // Nothing ever listens at this path, so the message speaks of not reaching the app, unlike the
    // one for an app that connects but stays silent.
    EXPECT_EQ(MCPServer::forward(road, "list_widgets", Json::object()),
        MCPToolResult::error("Couldn't reach the Zembrio app. Is it installed and allowed to open?").json());
    EXPECT_EQ(launches, 1);
    // One pause for each of the 60 attempts; the callback only counts, so the test doesn't wait.
    EXPECT_EQ(pauses, 60);
}

TEST(MCPServerForward, GivesUpOnAnAppThatNeverAnswers)
{
    TemporaryFolder folder;
    auto path = folder.path() / "mcp.sock";
    // Listening but never accepting: the request waits unread, and no reply comes.
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM, 0));
    ASSERT_TRUE(MCPToolHost::bindUnix(listener.get(), path.string()));
    // A client's connect succeeds while its connection waits in the backlog, even without an
    // accept. The forward therefore gets as far as waiting for a reply.
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    int launches = 0;
    // The last member bounds the wait for a reply; 50 milliseconds keep the test short, and the
    // other tests leave it at its default.
    MCPServer::Road road { path, [&] { ++launches; }, [] {}, 60, std::chrono::milliseconds(50) };
    EXPECT_EQ(MCPServer::forward(road, "list_widgets", Json::object()), MCPToolResult::noAnswer().json());
    // A silent app was still reached, so it isn't started a second time.
    EXPECT_EQ(launches, 0);
}
