// The builder's prompts, tools and tool loop against a scripted model client on a virtual clock, over a real
// widgets folder and store, a real tool host and offscreen renders that answer when the test lets them.
#include "AI/AIWidgetSession.h"

#include "AI/AIKeyStore.h"
#include "AI/AIWidgetSessionProbe.h"
#include "MCP/MCPToolTestSupport.h"
#include "Platform/Testing/MemorySecretStore.h"

#include <deque>
#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

using Kind = AIWidgetSession::Entry::Kind;
using State = AIWidgetSession::Entry::State;

// Runs whole conversations without a network. A test queues the model's replies with say() and
// fail(), opens a session, sends a request and calls settle(), which moves the virtual clock and
// lets replies and renders through. Afterwards it looks at three records: the transcript the user
// sees, the messages the session keeps, and the requests the scripted client received. The script
// belongs to the fixture and outlives the sessions, so tests that open several of them clear what
// is left over. Renders are answered at once unless the test holds them back, which is how it
// stops a run in the middle of a tool call.
const std::string widgetCode
    = "export const meta = { name: \"Clock\" };\n\nexport const render = () => null;\n";

// Puts the text before the calls, and leaves the text part out when it is empty, so that a reply
// of tool calls alone has no blank text in it.
AIMessage modelReply(std::string text, std::vector<AIToolCallPart> calls = {},
    std::optional<std::string> reasoning = std::nullopt)
{
    AIMessage message { AIMessage::Role::Assistant, {}, std::move(reasoning) };
    if (!text.empty())
        message.parts.push_back(AITextPart { std::move(text) });
    for (auto& call : calls)
        message.parts.push_back(std::move(call));
    return message;
}

// The arguments travel as JSON text, not as a parsed value, so a test that needs malformed
// arguments builds the part by hand.
AIToolCallPart toolCall(std::string id, std::string name, const Json& arguments = Json::object())
{
    return { std::move(id), std::move(name), arguments.dump() };
}

AIToolCallPart write(std::string id, const std::string& code = widgetCode)
{
    return toolCall(std::move(id), "write_widget", { { "code", code } });
}

// One entry as (kind, text, state), for comparing whole transcripts.
struct Row {
    Kind kind;
    std::string text;
    State state;
    bool operator==(const Row&) const = default;
};

// Lets the test library print readable rows when two transcripts differ.
std::ostream& operator<<(std::ostream& stream, const Row& row)
{
    return stream << "{" << static_cast<int>(row.kind) << ", \"" << row.text << "\", "
                  << static_cast<int>(row.state) << "}";
}

// What the scripted clients answer, in order, and what they were asked; shared by every client a session
// makes.
struct Script {
    struct Answer {
        Result<AIMessage, AIClientError> reply;
        double delay { 0 }; // seconds on the virtual clock
    };
    struct Request {
        std::string system;
        std::vector<AIMessage> messages;
        std::vector<AITool> tools;
        AIEndpoint endpoint;
    };

    std::deque<Answer> answers;
    std::vector<Request> requests;
    // Gets one entry each time the session asks the factory for a client, so an empty list proves
    // that none was made.
    std::vector<AIEndpoint> clients;
    int cancelled { 0 };
};

class ScriptedClient final : public AIModelClient {
public:
    ScriptedClient(Script& script, MainQueue& queue, AIEndpoint endpoint)
        : m_script(script)
        , m_queue(queue)
        , m_endpoint(std::move(endpoint))
    {
    }

    // Records the request before choosing an answer, so a request counts even if its reply is
    // later stopped. The reply goes through the queue even with a delay of 0 and thus arrives
    // while the test runs the clock.
    AICall send(const std::string& system, const std::vector<AIMessage>& messages,
        const std::vector<AITool>& tools, Completion done) override
    {
        m_script.requests.push_back({ system, messages, tools, m_endpoint });
        // With no answers left the client replies with an error, so one request too many ends as
        // an error row and doesn't leave the run waiting.
        auto answer = Script::Answer { failure(AIClientError::badResponse("the script ran out")) };
        if (!m_script.answers.empty()) {
            answer = std::move(m_script.answers.front());
            m_script.answers.pop_front();
        }
        auto state = std::make_shared<AICall::State>();
        // The timer is stored in the state shared with the returned call, so the pending reply
        // belongs to that call and not to this client.
        state->wait = m_queue.schedule(
            answer.delay, [done = std::move(done), reply = std::move(answer.reply)] { done(reply); });
        return AICall(state);
    }

private:
    Script& m_script;
    MainQueue& m_queue;
    AIEndpoint m_endpoint;
};

// Offscreen renders that keep their completions until the test answers them.
class HeldPreviews final : public MCPPreviews {
public:
    explicit HeldPreviews(MainQueue& queue)
        : m_queue(queue)
    {
    }
    // The completion is kept first in either case; unless the test holds renders, it is then
    // answered through the same path as a held one.
    void render(const std::filesystem::path&, const std::filesystem::path&, const std::string& entry,
        const std::map<std::string, JSONValue>&, WidgetTheme, PreviewAppearance, Completion done) override
    {
        entries.push_back(entry);
        pending.push_back(std::move(done));
        if (!holds)
            answerAll();
    }
    void answerAll()
    {
        // The waiting completions are taken out before they are answered, so each is answered
        // once, and a later render starts from an empty list.
        auto waiting = std::move(pending);
        pending.clear();
        // Each completion gets its own copy of the answer as it is now, so changing the answer
        // afterwards doesn't affect it. It is only posted here: the queue must run before the
        // session notices.
        for (auto& done : waiting)
            m_queue.post([done = std::move(done), preview = answer] { done(preview); });
    }

    bool holds { false };
    WidgetPreview answer;
    std::vector<std::string> entries;
    std::vector<Completion> pending;

private:
    MainQueue& m_queue;
};

class AIWidgetSessionLoopTest : public ToolHarness, public ::testing::Test {
protected:
    // Sets up what a plain run needs: a guide on disk, a picture for the renders to return, and a
    // hosted provider with a key. The guide must be there before a session asks for it.
    AIWidgetSessionLoopTest()
    {
        std::filesystem::create_directories(resources);
        writeText(resources / "llms.txt", "# Guide\nUse the kit.\n# TypeScript types\ntypes\n");
        renders.answer.image = PagePicture { "png-bytes", 10, 10 };
        useProvider(AIProvider::OpenAI);
    }

    // Replaces the settings as a whole, so models or vision choices set earlier are gone. Only
    // OpenAI gets a key; the other provider used here is local and needs none.
    void useProvider(AIProvider provider)
    {
        AISettings settings;
        settings.provider = provider;
        config.setSettings(settings);
        if (provider == AIProvider::OpenAI) {
            EXPECT_TRUE(config.setKey(std::string("sk-test"), provider).ok());
        }
    }

    // Makes a fresh session in place of the previous one, over the same store, config and script.
    // References taken from the old session are invalid afterwards.
    AIWidgetSession& open(AIWidgetSession::Mode mode = AIWidgetSession::Mode::create())
    {
        session = std::make_unique<AIWidgetSession>(std::move(mode),
            AIWidgetSessionServices { queue, *store, config, renders, *host, temporary.path() / "ai-drafts",
                [this](const AIEndpoint& endpoint) -> std::unique_ptr<AIModelClient> {
                    script.clients.push_back(endpoint);
                    return std::make_unique<ScriptedClient>(script, queue, endpoint);
                } });
        // Lets the work started by the constructor finish, so that a test begins with an idle
        // session.
        settle();
        return *session;
    }

    // Puts a widget on disk and has the store find it. Its id comes from its path, with the dot
    // and slash turned into hyphens: clock.widget/index.jsx becomes clock-widget-index-jsx. The
    // copy uses the widget's own id.
    WidgetCopy editedCopy()
    {
        writeFileBelow(widgetsFolder, "clock.widget/index.jsx", widgetCode);
        store->rescan();
        auto widget = store->widget("clock-widget-index-jsx");
        EXPECT_TRUE(widget);
        return { *widget, widget->id };
    }

    // Runs what is due now, and again after the given seconds, until nothing is left to run.
    void settle(double seconds = 0)
    {
        queue.advance(seconds);
        // One piece of work often schedules the next, so the queue is run repeatedly without
        // moving the clock. The limit of 50 rounds is needed because a reply due later keeps the
        // count above 0: after settle(1), a reply due at 3 seconds is still waiting and the loop
        // would not end.
        for (int round = 0; round < 50 && queue.scheduledCount(); ++round)
            queue.advance(0);
        answerKeyring();
    }

    void say(AIMessage message, double delay = 0) { script.answers.push_back({ std::move(message), delay }); }
    void fail(AIClientError error) { script.answers.push_back({ failure(std::move(error)) }); }

    // Leaves out details, symbols and times, so that a whole transcript can be compared in one go;
    // tests look those up on the entry itself.
    std::vector<Row> rows() const
    {
        std::vector<Row> list;
        for (const auto& entry : session->entries())
            list.push_back({ entry.kind, entry.text, entry.state });
        return list;
    }
    // Returns the first entry with exactly this text. Throwing when there is none ends the test
    // with a clear reason, as there would be nothing to refer to.
    const AIWidgetSession::Entry& entryWithText(const std::string& text) const
    {
        for (const auto& entry : session->entries()) {
            if (entry.text == text)
                return entry;
        }
        throw std::runtime_error("no entry reads " + text);
    }

    std::filesystem::path resources = temporary.path() / "resources";
    std::shared_ptr<MemorySecretStore> keys = std::make_shared<MemorySecretStore>();
    AIConfig config { temporary.path() / "ai-settings.json",
        AIKeyStore(keys, "Zembrio AI", "Zembrio AI key") };
    HeldPreviews renders { queue };
    Script script;
    // Declared last and so destroyed first, while the script, renders and config it refers to
    // still exist.
    std::unique_ptr<AIWidgetSession> session;
};

// The tools and prompts.

TEST(AIWidgetSessionTools, AreTheThreeBuilderToolsWithCompactSchemas)
{
    const auto& tools = AIWidgetSession::tools();
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0].name, "write_widget");
    EXPECT_EQ(tools[0].description,
        "Save the complete widget file (one JSX file) and render it. Returns errors, the settings it offers, "
        "and "
        "a screenshot. Call it again with the full corrected file until there are no errors and it looks "
        "polished.");
    // The schemas are compared as text, so the order of their keys and the absence of spaces are
    // pinned too.
    EXPECT_EQ(tools[0].schema,
        R"({"type":"object","properties":{"code":{"type":"string","description":"The complete JSX file, with export const meta and export const render"}},"required":["code"]})");
    EXPECT_EQ(tools[1].name, "list_sources");
    EXPECT_EQ(tools[1].description, "List the native Linux data sources widgets can read with useSystem().");
    EXPECT_EQ(tools[1].schema, R"({"type":"object","properties":{}})");
    EXPECT_EQ(tools[2].name, "sample_source");
    EXPECT_EQ(
        tools[2].description, "Get a live sample of one data source to see the exact shape of its data.");
    EXPECT_EQ(tools[2].schema,
        R"({"type":"object","properties":{"source":{"type":"string","description":"e.g. cpu, battery, nowPlaying"}},"required":["source"]})");
}

TEST(AIWidgetSessionPrompts, SystemPromptIsTheIntroductionTheModeTheRulesAndTheGuide)
{
    // These rules are the same in both modes and start with a blank line of their own, which is
    // why neither mode's sentence ends with a break. The guide follows them directly.
    const std::string rules = "\n\nHow to work:\n- Deliver by calling write_widget with the COMPLETE file. "
                              "It renders the widget and "
                              "returns errors and a screenshot.\n- Fix every error and anything that looks "
                              "off, calling write_widget "
                              "again with the full file, until it's clean and polished.\n- Prefer the native "
                              "data API (useSystem) "
                              "over shell commands; use sample_source to see a source's exact data.\n- Put "
                              "what people will want to "
                              "change (places, symbols, counts, colors, labels) in `export const "
                              "settings`.\n- Follow the design kit "
                              "and look native to Linux.\n- When done, reply in 1–3 short sentences: what "
                              "you made or changed, and "
                              "what can be adjusted in its settings. Don't paste code.\n- If the request is "
                              "unclear, make a sensible "
                              "choice and mention it.\n\n";
    const std::string intro
        = "You are the widget builder inside Zembrio, a Linux app that shows JSX widgets on "
          "the desktop and in the menu bar. ";
    const std::string docs = "# Guide\n# TypeScript types\ntypes";
    EXPECT_EQ(
        AIWidgetSession::systemPrompt(AIWidgetSession::Mode::create(), AIWidgetSession::Compact::No, docs),
        intro + "The user describes a widget; you build it." + rules + docs);
    Widget widget;
    widget.id = "clock";
    // The compact form shortens only the guide, here to its first line; the introduction, the
    // editing paragraph and the rules stay complete.
    EXPECT_EQ(AIWidgetSession::systemPrompt(
                  AIWidgetSession::Mode::editing({ widget, "clock" }), AIWidgetSession::Compact::Yes, docs),
        intro
            + "The user wants to change an existing widget. Keep everything they didn't ask to change, keep "
              "existing setting keys (saved values depend on them), and keep the widget's size and style "
              "unless "
              "asked."
            + rules + "# Guide");
}

TEST(AIWidgetSessionPrompts, CompactGuideKeepsTheHeadAndTheOneExample)
{
    struct Case {
        std::string docs;
        std::string compact;
    };
    // Without the types heading the guide comes back unchanged, final line break included. With
    // it, the text is cut before that heading. The example is added only if its own heading is
    // followed by the market-ticker heading that ends it. The third case has no such end and the
    // fourth has the two in the wrong order, so both lose the example; the fifth has what it takes
    // and keeps it under a new heading.
    const std::vector<Case> cases {
        { "head\n## system-pulse.widget/index.jsx\npulse\n## market-ticker\n",
            "head\n## system-pulse.widget/index.jsx\npulse\n## market-ticker\n" },
        { "head\n# TypeScript types\ntypes", "head" },
        { "head\n# TypeScript types\n## system-pulse.widget/index.jsx\npulse", "head" },
        { "head\n## market-ticker\n# TypeScript types\n## system-pulse.widget/index.jsx\npulse",
            "head\n## market-ticker" },
        { "head\n# TypeScript types\nt\n# Example widgets\n## system-pulse.widget/index.jsx\npulse\n## "
          "market-ticker.widget/index.jsx\nticker\n## now-playing",
            "head\n\n# Example widget\n## system-pulse.widget/index.jsx\npulse" },
        // Marker texts are searched as they are written.
        { "head\n# typescript types\nt", "head\n# typescript types\nt" },
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(AIWidgetSession::guide(testCase.docs, AIWidgetSession::Compact::Yes), testCase.compact)
            << testCase.docs;
        EXPECT_EQ(AIWidgetSession::guide(testCase.docs, AIWidgetSession::Compact::No), testCase.docs);
    }
}

TEST(AIWidgetSessionPrompts, ShippedGuideKeepsItsExampleForALocalModel)
{
    auto docs = MCPToolHost::docs(ZEMBRIO_RESOURCES_FOLDER);
    // Stops here if the real guide wasn't found, since comparing the placeholder text would tell
    // nothing.
    ASSERT_NE(docs, "Documentation is missing from this build.");
    auto compact = AIWidgetSession::guide(docs, AIWidgetSession::Compact::Yes);
    EXPECT_LT(compact.size(), docs.size());
    EXPECT_NE(compact.find("\n\n# Example widget\n## system-pulse.widget/index.jsx"), std::string::npos);
    EXPECT_EQ(compact.find("# TypeScript types"), std::string::npos);
    EXPECT_EQ(compact.find("## market-ticker"), std::string::npos);
    // The first mention stands at the same position in both texts, so what comes before it was not
    // cut.
    EXPECT_EQ(compact.find("useSystem"), docs.find("useSystem"));
}

TEST_F(AIWidgetSessionLoopTest, FirstMessageOfACreateIsTheTrimmedRequest)
{
    say(modelReply("Done."));
    open().send("  A clock\n");
    settle();
    ASSERT_GE(session->messages().size(), 1u);
    EXPECT_EQ(session->messages()[0],
        (AIMessage { AIMessage::Role::User, { AITextPart { "A clock" } }, std::nullopt }));
    ASSERT_EQ(script.requests.size(), 1u);
    EXPECT_EQ(script.requests[0].messages[0], session->messages()[0]);
    // A hosted model gets the whole guide, with the types section that a local model is spared.
    EXPECT_TRUE(
        script.requests[0].system.ends_with("\n\n# Guide\nUse the kit.\n# TypeScript types\ntypes\n"));
}

TEST_F(AIWidgetSessionLoopTest, FirstMessageOfAnEditCarriesTheWidgetAndItsSettingsOnce)
{
    auto copy = editedCopy();
    // The setting is saved before the session opens, so it is there when the first request
    // describes the copy.
    store->updatePrefs(copy.id, [](WidgetPrefs& prefs) { prefs.settings["city"] = JSONValue("Oslo"); });
    open(AIWidgetSession::Mode::editing(copy));
    say(modelReply("Done."));
    say(modelReply("Done again."));
    session->send("Make it blue");
    settle();
    session->send("  And bigger ");
    settle();
    // Two requests and two replies. Only the first request carries the code and settings; the
    // later one is just the trimmed text, because the model still has the first in its
    // conversation.
    ASSERT_EQ(session->messages().size(), 4u);
    EXPECT_EQ(session->messages()[0].text(),
        "Here is the widget \"" + store->displayName(copy.widget) + "\" (clock.widget/index.jsx):\n\n```jsx\n"
            + widgetCode
            + "\n```\n\nThis copy's saved settings: {\n  \"city\" : \"Oslo\"\n}\n\nChange it like this: Make "
              "it "
              "blue");
    EXPECT_EQ(session->messages()[2].text(), "And bigger");
}

TEST_F(AIWidgetSessionLoopTest, EditWithoutSettingsGoesFromTheFenceToTheRequestAndLongSettingsAreCut)
{
    auto copy = editedCopy();
    open(AIWidgetSession::Mode::editing(copy));
    say(modelReply("Done."));
    session->send("Make it blue");
    settle();
    EXPECT_EQ(session->messages()[0].text(),
        "Here is the widget \"" + store->displayName(copy.widget) + "\" (clock.widget/index.jsx):\n\n```jsx\n"
            + widgetCode + "\n```\n\nChange it like this: Make it blue");

    // 200 entries of over 40 characters each make more than 8000 characters of JSON, well past the
    // limit of 3000.
    store->updatePrefs(copy.id, [](WidgetPrefs& prefs) {
        for (int index = 0; index < 200; ++index)
            prefs.settings["key" + std::to_string(1000 + index)] = JSONValue("a value long enough to count");
    });
    // A new session is needed because only a first message describes the widget.
    open(AIWidgetSession::Mode::editing(copy));
    say(modelReply("Done."));
    session->send("Make it blue");
    settle();
    auto text = session->messages()[0].text();
    EXPECT_NE(text.find("\n… (truncated)\n\nChange it like this: Make it blue"), std::string::npos);
    // 16 is the length of "saved settings: ", so the start falls on the opening brace and the
    // difference below is the length of the settings text alone.
    auto start = text.find("saved settings: ") + 16;
    auto end = text.find("\n… (truncated)");
    EXPECT_EQ(end - start, 3000u);
}

// Sending.

TEST_F(AIWidgetSessionLoopTest, BlankRequestsAndRequestsWhileWorkingDoNothing)
{
    open().send(" \n\t ");
    EXPECT_TRUE(session->entries().empty());
    // The delay keeps the first request unanswered while the second one is sent.
    say(modelReply("Done."), 5);
    session->send("A clock");
    session->send("Another");
    settle();
    EXPECT_EQ(session->messages().size(), 1u);
    EXPECT_TRUE(session->isWorking());
    settle(5);
    EXPECT_FALSE(session->isWorking());
    // The second request was dropped and not put off: once the first is answered, nothing more is
    // sent.
    EXPECT_EQ(script.requests.size(), 1u);
}

TEST_F(AIWidgetSessionLoopTest, WithoutAModelARequestOnlyAddsTheProblem)
{
    config.setSettings({});
    open().send("A clock");
    settle();
    // The problem is the only row. The user's text isn't added either, so it takes no part in a
    // later conversation.
    ASSERT_EQ(session->entries().size(), 1u);
    EXPECT_EQ(session->entries()[0].kind, Kind::Error);
    EXPECT_EQ(session->entries()[0].text, config.problem().value_or("Set up an AI model in Settings › AI."));
    EXPECT_TRUE(session->messages().empty());
    EXPECT_FALSE(session->isWorking());
    EXPECT_TRUE(script.clients.empty());
}

// The four ends of a run.

TEST_F(AIWidgetSessionLoopTest, FinalAnswerWithoutAWidgetSaysSoAndTimesTheRequest)
{
    // The code block is cut from the text shown. Code in an answer doesn't count as a widget,
    // since only write_widget builds one, and so the status row follows.
    say(modelReply("I need to know more.\n\n```jsx\nexport const render = () => null;\n```"), 2.5);
    open().send("A clock");
    settle();
    EXPECT_TRUE(session->isWorking());
    settle(2.5);
    // The 2.5 seconds are rounded up to 3 for the label, while the entry's finish time below stays
    // exact.
    EXPECT_EQ(rows(),
        (std::vector<Row> { { Kind::User, "A clock", State::Done },
            { Kind::Step, "Thought for 3s", State::Done },
            { Kind::Assistant, "I need to know more.", State::Done },
            { Kind::Status,
                "The model answered without building a widget. Try describing what it should show.",
                State::Done } }));
    EXPECT_EQ(session->entries()[1].symbol, "brain");
    EXPECT_EQ(session->entries()[1].detail, std::nullopt);
    EXPECT_EQ(session->entries()[1].finished, 2.5);
    EXPECT_FALSE(session->isWorking());
}

TEST_F(AIWidgetSessionLoopTest, FinalAnswerOfOnlyCodeInAnEditReadsUpdatedAndAddsNoStatus)
{
    open(AIWidgetSession::Mode::editing(editedCopy()));
    // Editing starts with a draft at version 0, the widget as it is. That is enough to keep the
    // "without building a widget" status away.
    ASSERT_TRUE(session->draft());
    EXPECT_EQ(session->draft()->version, 0);
    say(modelReply("```jsx\nexport const render = () => null;\n```"));
    session->send("Make it blue");
    settle();
    // Once the code block is cut nothing is left to show, so a fixed sentence takes its place.
    EXPECT_EQ(rows().back(), (Row { Kind::Assistant, "Updated the widget.", State::Done }));
}

TEST_F(AIWidgetSessionLoopTest, WriteThenFinalAnswerSendsTheResultsBack)
{
    // A reply with calls isn't final, so its text doesn't become an Assistant row; it joins the
    // reasoning in the details of the thinking step. The 1.4 seconds round down to 1.
    say(modelReply(
            "Here it is.\n```jsx\nexport const render = () => null;\n```", { write("call-1") }, "I think"),
        1.4);
    say(modelReply("Made a clock."));
    open().send("A clock");
    settle(1.4);
    EXPECT_EQ(rows(),
        (std::vector<Row> { { Kind::User, "A clock", State::Done },
            { Kind::Step, "Thought for 1s", State::Done }, { Kind::Step, "Built the widget", State::Done },
            { Kind::Step, "Reviewed for 0s", State::Done },
            { Kind::Assistant, "Made a clock.", State::Done } }));
    EXPECT_EQ(session->entries()[1].detail, "I think\n\nHere it is.");
    // The widget's code has three lines, one of them blank, and blank lines aren't counted.
    EXPECT_EQ(entryWithText("Built the widget").detail, "2 lines · no errors");
    EXPECT_EQ(entryWithText("Built the widget").symbol, "hammer");
    ASSERT_EQ(script.requests.size(), 2u);
    const auto& messages = script.requests[1].messages;
    // The request, the reply with its call, and the results. The final answer makes the fourth
    // message in the session.
    ASSERT_EQ(messages.size(), 3u);
    ASSERT_EQ(messages[2].parts.size(), 1u);
    auto result = std::get<AIToolResultPart>(messages[2].parts[0]);
    EXPECT_EQ(result.id, "call-1");
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.image, std::optional<std::string>("png-bytes"));
    EXPECT_NE(result.text.find("No errors."), std::string::npos);
    EXPECT_EQ(session->messages().size(), 4u);
    EXPECT_EQ(renders.entries, std::vector<std::string> { "draft.widget/index.jsx" });
}

TEST_F(AIWidgetSessionLoopTest, AModelSentNoPicturesIsNotToldAScreenshotIsAttached)
{
    for (bool sendsImages : { true, false }) {
        AISettings settings = config.settings();
        settings.vision[AIProvider::OpenAI] = sendsImages;
        config.setSettings(settings);
        // The script is shared by both rounds, so without this the second round would look at the
        // first round's requests.
        script.requests.clear();
        say(modelReply("", { write("call-1") }));
        say(modelReply("Made a clock."));
        open().send("A clock");
        settle();
        ASSERT_EQ(script.requests.size(), 2u) << sendsImages;
        // The render makes a picture in both rounds. What changes is whether it goes along, and
        // the text must say which, or the model would judge a picture it never got.
        auto result = std::get<AIToolResultPart>(script.requests[1].messages[2].parts[0]);
        EXPECT_EQ(result.image.has_value(), sendsImages);
        EXPECT_EQ(result.text.ends_with("\nScreenshot attached."), sendsImages) << result.text;
        EXPECT_EQ(
            result.text.ends_with("\nA screenshot was made, but this model is not sent pictures: judge the "
                                  "widget by this report."),
            !sendsImages)
            << result.text;
    }
}

TEST_F(AIWidgetSessionLoopTest, TurnLimitEndsTheRunAfterFourteenRequests)
{
    // One answer more than the limit allows, so the run ends because of the limit and not because
    // the script ran out.
    for (int turn = 0; turn < 15; ++turn)
        say(modelReply("", { toolCall("c" + std::to_string(turn), "list_sources") }));
    open().send("A clock");
    settle();
    EXPECT_EQ(script.requests.size(), 14u);
    EXPECT_EQ(rows().back(),
        (Row {
            Kind::Status, "Stopped after 14 steps. Say what to fix and it will keep going.", State::Done }));
    // The user's request, then a reply and its results for each of the 14 turns: 29 messages. The
    // last calls are answered too, so the conversation can be taken up again.
    EXPECT_EQ(session->messages().size(), 1u + 14 * 2);
    for (const auto& entry : session->entries())
        EXPECT_NE(entry.state, State::Running) << entry.text;
    EXPECT_FALSE(session->isWorking());
}

TEST_F(AIWidgetSessionLoopTest, FailedRequestEndsTheStepAndDropsTheUnansweredPrompt)
{
    // The text speaks of image input, but a 500 is an ordinary failure and the request isn't
    // repeated without images.
    fail(AIClientError::http(500, "Overloaded, including image input."));
    open().send("A clock");
    settle();
    EXPECT_EQ(rows(),
        (std::vector<Row> { { Kind::User, "A clock", State::Done }, { Kind::Step, "Thinking", State::Failed },
            { Kind::Error, "The AI service answered 500: Overloaded, including image input.",
                State::Done } }));
    // The prompt is taken back from the conversation, though its row stays visible, so the next
    // request doesn't follow one that was never answered.
    EXPECT_TRUE(session->messages().empty());
    EXPECT_FALSE(session->isWorking());
}

TEST_F(AIWidgetSessionLoopTest, FailureAfterToolResultsKeepsTheConversation)
{
    say(modelReply("", { toolCall("c1", "list_sources") }));
    fail(AIClientError::unreachable("The AI server can't be reached."));
    open().send("A clock");
    settle();
    EXPECT_EQ(rows().back(), (Row { Kind::Error, "The AI server can't be reached.", State::Done }));
    // A step that fails keeps the text it had while running, here the one used after tool results.
    EXPECT_EQ(session->entries()[rows().size() - 2].text, "Looking at the result");
    // The request, the call and its result all stay. Only a prompt at the end is dropped on
    // failure; taking away the result would leave the call unanswered.
    EXPECT_EQ(session->messages().size(), 3u);
}

// Steps.

TEST_F(AIWidgetSessionLoopTest, StepsTellWhatEachToolDid)
{
    struct Case {
        AIToolCallPart call;
        std::vector<std::string> errors;
        std::optional<Row> step; // none: no step
        std::optional<std::string> detail;
        std::string result; // the start of the tool result's text
        bool isError;
    };
    const std::string fortyLines = [] {
        std::string code = "export const render = () => null;\n";
        for (int line = 1; line < 40; ++line)
            code += line % 8 == 0 || line == 39 ? "\n" : "  //\n";
        return code;
    }();
    // Calls refused before anything is rendered, such as missing code or an unknown tool, add no
    // step but still send an error back, so that the model can correct itself. Render errors do
    // add a step: its state is a warning and not a failure, because the run goes on, and the
    // errors are joined by blank lines.
    const std::vector<Case> cases {
        { write("w", fortyLines), {}, Row { Kind::Step, "Built the widget", State::Done },
            "35 lines · no errors", "", false },
        { write("w"), { "Boom" }, Row { Kind::Step, "Found an error — fixing", State::Warning }, "Boom", "",
            true },
        { write("w"), { "A", "B", "C" }, Row { Kind::Step, "Found 3 errors — fixing", State::Warning },
            "A\n\nB\n\nC", "", true },
        { toolCall("w", "write_widget"), {}, std::nullopt, std::nullopt, "Missing argument: code", true },
        { toolCall("w", "write_widget", { { "code", 3 } }), {}, std::nullopt, std::nullopt,
            "Missing argument: code", true },
        { write("w", "const x = 1;"), {}, std::nullopt, std::nullopt,
            "That isn't a widget: it needs `export const render = …`.", true },
        { { "w", "write_widget", "not json" }, {}, std::nullopt, std::nullopt, "Missing argument: code",
            true },
        { toolCall("w", "list_sources"), {}, Row { Kind::Step, "Checked available data", State::Done },
            std::nullopt, "", false },
        { toolCall("w", "sample_source"), {}, Row { Kind::Step, "Read data data", State::Warning },
            std::nullopt, "Missing argument: source", true },
        { toolCall("w", "delete_widget", { { "id", "x" } }), {}, std::nullopt, std::nullopt,
            "Unknown tool delete_widget. Use write_widget, list_sources or sample_source.", true },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.call.name + " " + testCase.call.arguments.substr(0, 40));
        script.answers.clear();
        script.requests.clear();
        renders.answer.errors = testCase.errors;
        say(modelReply("", { testCase.call }));
        say(modelReply("Done."));
        open().send("A clock");
        settle();
        // Row 0 is the request and row 1 the first thinking step. The tool's step comes next;
        // without one, row 2 is already the thinking step of the second turn.
        auto list = rows();
        ASSERT_GE(list.size(), 4u);
        if (testCase.step) {
            EXPECT_EQ(list[2], *testCase.step);
            EXPECT_EQ(session->entries()[2].detail, testCase.detail);
            EXPECT_EQ(session->entries()[2].symbol,
                testCase.call.name == "write_widget" ? "hammer" : "cylinder.split.1x2");
        } else {
            EXPECT_EQ(list[2].text, "Reviewed for 0s");
        }
        ASSERT_EQ(script.requests.size(), 2u);
        auto result = std::get<AIToolResultPart>(script.requests[1].messages.back().parts.at(0));
        // Only the start is compared, so a case with an empty expected result accepts whatever
        // text comes back.
        EXPECT_EQ(result.text.substr(0, testCase.result.size()), testCase.result);
        EXPECT_EQ(result.isError, testCase.isError);
    }
}

TEST_F(AIWidgetSessionLoopTest, StepTextsWhileRunningAndForALaterWrite)
{
    // Holding the renders is what makes the running texts visible; otherwise each step would be
    // finished by the time settle() returns.
    renders.holds = true;
    say(modelReply("", { write("w1") }));
    say(modelReply("", { write("w2") }));
    say(modelReply("", { toolCall("s", "sample_source", { { "source", "cpu" } }) }));
    say(modelReply("Done."));
    open().send("A clock");
    settle();
    EXPECT_EQ(rows().back(), (Row { Kind::Step, "Building the widget", State::Running }));
    renders.answerAll();
    settle();
    // The first write is done by now, so the second is named as an update. Row 3 is the thinking
    // step between the two.
    EXPECT_EQ(rows().back(), (Row { Kind::Step, "Updating the widget", State::Running }));
    EXPECT_EQ(session->entries()[3].text, "Reviewed for 0s");
    renders.answerAll();
    settle();
    EXPECT_EQ(entryWithText("Updated the widget").state, State::Done);
    EXPECT_EQ(entryWithText("Read cpu data").symbol, "cylinder.split.1x2");
}

TEST_F(AIWidgetSessionLoopTest, ThreeCallsGetOneMessageOfThreeResultsInOrder)
{
    // The middle call waits for a render while the other two don't, so a result sent as soon as it
    // is ready would break the order.
    say(modelReply("", { toolCall("a", "list_sources"), write("b"), toolCall("c", "sample_source") }));
    say(modelReply("Done."));
    open().send("A clock");
    settle();
    ASSERT_EQ(session->messages().size(), 4u);
    const auto& results = session->messages()[2];
    // The results go back in one message in the user's role, not in one message for each call.
    EXPECT_EQ(results.role, AIMessage::Role::User);
    EXPECT_EQ(results.reasoning, std::nullopt);
    ASSERT_EQ(results.parts.size(), 3u);
    std::vector<std::string> ids;
    for (const auto& part : results.parts)
        ids.push_back(std::get<AIToolResultPart>(part).id);
    EXPECT_EQ(ids, (std::vector<std::string> { "a", "b", "c" }));
}

TEST_F(AIWidgetSessionLoopTest, ADraftThatCannotBeSavedFailsTheStepWithTheReason)
{
    // The session is opened first because its staging folder must exist before the draft's place
    // in it can be blocked.
    open();
    // A file where the draft's folder should be: the draft cannot be written.
    std::filesystem::remove_all(session->staging() / "draft.widget");
    writeText(session->staging() / "draft.widget", "in the way");
    say(modelReply("", { write("w") }));
    say(modelReply("Done."));
    session->send("A clock");
    settle();
    ASSERT_GE(session->entries().size(), 3u) << ::testing::PrintToString(rows());
    const auto& step = session->entries()[2];
    // The step never reached its finished text, so it keeps the running one.
    EXPECT_EQ(step.text, "Building the widget");
    EXPECT_EQ(step.state, State::Failed);
    ASSERT_TRUE(step.detail);
    EXPECT_EQ(step.detail->rfind("Couldn't save the draft: ", 0), 0u);
    // The reason comes from a failed save that has an opening of its own. It must not be repeated
    // after the one the session puts in front.
    EXPECT_EQ(step.detail->find("Couldn't save \u201c"), std::string::npos) << *step.detail;
    // The model is told the same reason as the user.
    auto result = std::get<AIToolResultPart>(script.requests.at(1).messages.back().parts.at(0));
    EXPECT_EQ(result.text, *step.detail);
    EXPECT_TRUE(result.isError);
}

// The image fallback.

TEST_F(AIWidgetSessionLoopTest, AModelThatRefusesImagesIsAskedAgainWithoutThem)
{
    const std::string imagesText
        = "This model can't see images, so it will work without preview screenshots. "
          "(Turn off “Let the model see previews” in Settings › AI to skip this.)";
    // The odd capitals show that the text of the refusal is matched without regard to case.
    fail(AIClientError::http(400, "This model does not SUPPORT Image input."));
    say(modelReply("Made it."));
    open().send("A clock");
    settle();
    // The refused attempt leaves no failed step behind: the status row stands where it was, and
    // the thinking step belongs to the second attempt.
    EXPECT_EQ(rows(),
        (std::vector<Row> { { Kind::User, "A clock", State::Done }, { Kind::Status, imagesText, State::Done },
            { Kind::Step, "Thought for 0s", State::Done }, { Kind::Assistant, "Made it.", State::Done },
            { Kind::Status,
                "The model answered without building a widget. Try describing what it should show.",
                State::Done } }));
    ASSERT_EQ(script.requests.size(), 2u);
    EXPECT_TRUE(script.requests[0].endpoint.sendsImages);
    EXPECT_FALSE(script.requests[1].endpoint.sendsImages);
    EXPECT_TRUE(session->withoutImages());

    // Sticky: the next run starts without images, and a second refusal is an ordinary failure.
    fail(AIClientError::http(400, "image input not supported"));
    session->send("Again");
    settle();
    EXPECT_FALSE(script.requests[2].endpoint.sendsImages);
    EXPECT_EQ(rows().back().kind, Kind::Error);
}

TEST_F(AIWidgetSessionLoopTest, OnlyAnImageRefusalStartsTheFallback)
{
    struct Case {
        AIClientError error;
        bool fallsBack;
    };
    // The fallback needs one of the statuses 400, 404, 415 or 422 here and a text that speaks of
    // images in the right way. The word alone isn't enough: "image too large" is an ordinary
    // failure, while "The image is too large for this input" is taken as a refusal.
    const std::vector<Case> cases {
        { AIClientError::http(404, "No endpoints found that support image input"), true },
        { AIClientError::http(415, "image: unsupported modality"), true },
        { AIClientError::http(422, "Vision is off for IMAGE parts"), true },
        { AIClientError::http(400, "The image is too large for this input"), true },
        { AIClientError::http(400, "Bad request: missing field"), false },
        { AIClientError::http(400, "image too large"), false },
        { AIClientError::http(500, "image input not supported"), false },
        { AIClientError::badResponse("image input not supported"), false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.error.text);
        script.answers.clear();
        fail(testCase.error);
        // Used only when the session asks again. In the other cases it stays in the script, which
        // is why the loop clears the answers.
        say(modelReply("Made it."));
        open().send("A clock");
        settle();
        EXPECT_EQ(session->withoutImages(), testCase.fallsBack);
        // Row 1 is the status row about images after a fallback, or else the failed thinking step.
        EXPECT_EQ(rows()[1].kind, testCase.fallsBack ? Kind::Status : Kind::Step);
    }
}

// Stopping.

TEST_F(AIWidgetSessionLoopTest, StopDuringARequestFailsTheStepAndTheReplyChangesNothing)
{
    say(modelReply("Made it."), 3);
    open().send("A clock");
    // One of the three seconds has passed, so the request is out and its reply still to come.
    settle(1);
    session->stop();
    auto stopped = session->entries();
    EXPECT_EQ(rows(),
        (std::vector<Row> { { Kind::User, "A clock", State::Done }, { Kind::Step, "Thinking", State::Failed },
            { Kind::Status, "Stopped.", State::Done } }));
    EXPECT_EQ(session->entries()[1].finished, 1);
    EXPECT_FALSE(session->isWorking());
    // Runs past the moment the reply was due, to prove that it no longer reaches the transcript.
    settle(5);
    EXPECT_EQ(session->entries(), stopped);
    // Unlike after a failure, the prompt stays in the conversation when the user stops.
    EXPECT_EQ(session->messages().size(), 1u);
}

TEST_F(AIWidgetSessionLoopTest, StopWhenIdleSaysStopped)
{
    open().stop();
    EXPECT_EQ(rows(), (std::vector<Row> { { Kind::Status, "Stopped.", State::Done } }));
}

TEST_F(AIWidgetSessionLoopTest, StopDuringARenderEndsTheStepOnceMoreAndTheNextRequestAnswersTheCalls)
{
    renders.holds = true;
    // The second call waits behind the held render, so at the stop neither of the two has a
    // result.
    say(modelReply("", { write("w1"), toolCall("w2", "list_sources") }));
    open().send("A clock");
    settle();
    session->stop();
    EXPECT_EQ(rows().back(), (Row { Kind::Status, "Stopped.", State::Done }));
    EXPECT_EQ(session->entries()[2].state, State::Failed);
    // The render can't be taken back. When it ends, it turns its failed step into a finished one,
    // but the run stays stopped: no result is added, the second call doesn't start and no request
    // follows.
    renders.answerAll();
    settle();
    EXPECT_EQ(session->entries()[2].text, "Built the widget");
    EXPECT_EQ(session->entries()[2].state, State::Done);
    EXPECT_EQ(rows().back(), (Row { Kind::Status, "Stopped.", State::Done }));
    EXPECT_EQ(session->messages().size(), 2u);
    EXPECT_EQ(script.requests.size(), 1u);

    say(modelReply("Done."));
    session->send("Go on");
    settle();
    ASSERT_EQ(script.requests.size(), 2u);
    const auto& sent = script.requests[1].messages;
    ASSERT_EQ(sent.size(), 4u);
    // A model's calls need results before the conversation can go on, so the next request first
    // answers both with an error. That includes w1, although its render did finish in the
    // meantime.
    EXPECT_EQ(sent[2],
        (AIMessage { AIMessage::Role::User,
            { AIToolResultPart { "w1", "Stopped by the user.", std::nullopt, true },
                AIToolResultPart { "w2", "Stopped by the user.", std::nullopt, true } },
            std::nullopt }));
    EXPECT_EQ(sent[3].text(), "Go on");
}

TEST_F(AIWidgetSessionLoopTest, ALateRenderOfAStoppedRunLeavesTheNewerRequestWorking)
{
    renders.holds = true;
    say(modelReply("", { write("w1") }));
    open().send("A clock");
    settle();
    session->stop();
    // The delay keeps the new request waiting while the render of the stopped run comes in.
    say(modelReply("Done."), 10);
    session->send("Go on");
    settle(1);
    ASSERT_TRUE(session->isWorking());
    renders.answerAll();
    settle(1);
    // If the old run's end were taken for the new one's, the session would be idle now or would
    // have sent a third request.
    EXPECT_TRUE(session->isWorking());
    EXPECT_EQ(script.requests.size(), 2u);
    settle(10);
    EXPECT_FALSE(session->isWorking());
    EXPECT_EQ(entryWithText("Done.").kind, Kind::Assistant);
}

TEST_F(AIWidgetSessionLoopTest, ALocalModelGetsTheCompactGuide)
{
    writeText(resources / "llms.txt", "# Guide\n# TypeScript types\ntypes\n");
    useProvider(AIProvider::Ollama);
    say(modelReply("Done."));
    open().send("A clock");
    settle();
    ASSERT_EQ(script.requests.size(), 1u);
    auto system = script.requests[0].system;
    // Nine characters are two line breaks and the seven of "# Guide", so the types section is gone
    // and so is the break before it.
    EXPECT_EQ(system.substr(system.size() - 9), "\n\n# Guide");
    EXPECT_EQ(script.requests[0].tools.size(), 3u);
}

TEST_F(AIWidgetSessionLoopTest, ASecondImageRefusalInTheSameRunIsAnOrdinaryFailure)
{
    // Two refusals: the first makes the session ask again without images, and the second has no
    // further fallback and ends the run.
    fail(AIClientError::http(400, "image input not supported"));
    fail(AIClientError::http(400, "image input not supported"));
    open();
    std::vector<AIWidgetSession::Change> changes;
    // The connection is kept in a variable so that it lasts for the whole run.
    auto observation
        = session->changed.connect([&](AIWidgetSession::Change change) { changes.push_back(change); });
    session->send("A clock");
    settle();
    EXPECT_EQ(script.requests.size(), 2u);
    EXPECT_EQ(rows().back().kind, Kind::Error);
    EXPECT_FALSE(session->isWorking());
    // The switch to working without images is reported once.
    EXPECT_EQ(std::count(changes.begin(), changes.end(), AIWidgetSession::Change::WithoutImages), 1);
    EXPECT_TRUE(session->withoutImages());
}

TEST_F(AIWidgetSessionLoopTest, DiscardDuringARequestCancelsItAndRemovesTheStaging)
{
    say(modelReply("", { write("w") }), 3);
    open().send("A clock");
    settle(1);
    // Taken before discarding, to have the path of the folder that must be gone afterwards.
    auto staging = session->staging();
    session->discard();
    auto entries = session->entries();
    // Goes past the three seconds at which the reply would have asked for a write. No new row and
    // no render means that it was not acted on.
    settle(5);
    EXPECT_FALSE(std::filesystem::exists(staging));
    EXPECT_EQ(session->entries(), entries);
    EXPECT_EQ(session->messages().size(), 1u);
    EXPECT_TRUE(renders.entries.empty());
}

TEST_F(AIWidgetSessionLoopTest, ACreateDraftAtVersionZeroThenOnlyTextSaysNothingWasBuilt)
{
    open();
    // Gives the new widget a draft that is still at version 0. When creating, such a draft doesn't
    // count as built, whereas an edit at version 0 has a real widget behind it.
    AIWidgetSessionProbe::render(*session, queue, "");
    ASSERT_EQ(session->draft()->version, 0);
    say(modelReply("Here is your widget."));
    session->send("A clock");
    settle();
    EXPECT_EQ(rows().back(),
        (Row { Kind::Status,
            "The model answered without building a widget. Try describing what it should show.",
            State::Done }));
}

TEST_F(AIWidgetSessionLoopTest, ASessionWithoutAClientFactoryAnswersWithAnError)
{
    // Built by hand because open() puts in a factory; the empty braces at the end leave it out.
    // The request is accepted and shown first, and the error follows when no client can be made.
    session = std::make_unique<AIWidgetSession>(AIWidgetSession::Mode::create(),
        AIWidgetSessionServices {
            queue, *store, config, renders, *host, temporary.path() / "ai-drafts", {} });
    session->send("A clock");
    settle();
    EXPECT_EQ(rows(),
        (std::vector<Row> { { Kind::User, "A clock", State::Done },
            { Kind::Error, "Couldn't start the AI model. Check its settings in Settings › AI.",
                State::Done } }));
    EXPECT_FALSE(session->isWorking());
}

TEST_F(AIWidgetSessionLoopTest, AReplyRunsAtMostSixteenToolCalls)
{
    std::vector<AIToolCallPart> calls;
    // Four calls over the limit of 16, each of them a valid write, so the number of renders shows
    // how many were carried out.
    for (int index = 0; index < 20; ++index)
        calls.push_back(write("w" + std::to_string(index)));
    say(modelReply("", calls));
    say(modelReply("Done."));
    open().send("A clock");
    settle();
    EXPECT_EQ(renders.entries.size(), 16u);
    ASSERT_EQ(session->messages().size(), 4u);
    const auto& results = session->messages()[2].parts;
    // The calls that weren't run, 16 to 19, get an error result in their own place, so that no
    // call is left unanswered and the ids still line up.
    ASSERT_EQ(results.size(), 20u);
    for (std::size_t index = 0; index < results.size(); ++index) {
        const auto& result = std::get<AIToolResultPart>(results[index]);
        EXPECT_EQ(result.id, "w" + std::to_string(index));
        EXPECT_EQ(result.isError, index >= 16) << index;
        if (index >= 16) {
            EXPECT_EQ(result.text, "Too many tool calls in one reply; call at most 16 at a time.");
        }
    }
}

} // namespace
} // namespace zembrio::testing
