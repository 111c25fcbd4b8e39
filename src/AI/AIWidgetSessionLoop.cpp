// The builder's prompts, its tools and the tool loop: a request goes to the model with the conversation, and
// every tool call of the reply runs before the next request, until the model answers without one.
#include "AI/AIWidgetSession.h"

#include "AI/AIClients.h"
#include "Gallery/WidgetImport.h"
#include "MCP/MCPToolHost.h"
#include "Support/PlatformTexts.h"
#include "Support/Text.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace zembrio {

namespace {

// A reply is sent again at most this often in one run (image retries not counted).
constexpr int turnLimit = 14;
// So many tool calls of one reply run; the others are answered with an error, so a reply cannot start
// thousands of renders.
constexpr std::size_t callsPerReply = 16;
// How much of the model's "source" argument a step names; the model's text is bounded like any other input.
constexpr std::size_t stepSourceLength = 60;
// The limit given to MCPToolHost::prettyJSON() for the saved settings quoted in the first prompt
// of an edit.
constexpr std::size_t settingsLimit = 3000;

// The fallback for send() when the configuration gives neither an endpoint nor a problem text of
// its own.
constexpr const char* noModelText = "Set up an AI model in Settings › AI.";
constexpr const char* stoppedText = "Stopped.";
// Goes to the model as the result of a stopped tool call, while stoppedText goes to the user.
constexpr const char* stoppedResultText = "Stopped by the user.";
constexpr const char* builtNothingText
    = "The model answered without building a widget. Try describing what it should show.";
constexpr const char* noImagesText
    = "This model can't see images, so it will work without preview screenshots. (Turn off “Let the model "
      "see previews” in Settings › AI to skip this.)";
constexpr const char* updatedText = "Updated the widget.";
constexpr const char* noClientText = "Couldn't start the AI model. Check its settings in Settings › AI.";

constexpr const char* requestSymbol = "brain";
constexpr const char* writeSymbol = "hammer";
constexpr const char* dataSymbol = "cylinder.split.1x2";

std::string trimmed(std::string_view text)
{
    return std::string(trimWhitespace(text));
}

// The text without its fenced code blocks: every shortest run from three backticks, an optional lower-case
// language tag and a line feed up to the next three backticks goes. Written out rather than as a regular
// expression, so that a long reply costs one pass and no recursion.
std::string withoutCodeBlocks(std::string_view text)
{
    // Example: in "Hi ```jsx\ncode\n``` done" the fence starts at 3, the tag ends at 9 and the
    // closing fence is at 15. "Hi " is kept, copying goes on from 18, and the result is "Hi  done"
    // with both spaces.
    std::string kept;
    std::size_t copied = 0;
    std::size_t from = 0;
    while (true) {
        auto start = text.find("```", from);
        if (start == std::string_view::npos)
            break;
        auto tagEnd = start + 3;
        while (tagEnd < text.size() && text[tagEnd] >= 'a' && text[tagEnd] <= 'z')
            ++tagEnd;
        // Not an opening fence, as with an upper-case tag. The search moves on by one character
        // only, so of four backticks and a line feed the last three still open a block and the
        // first stays in the text.
        if (tagEnd >= text.size() || text[tagEnd] != '\n') {
            from = start + 1;
            continue;
        }
        auto end = text.find("```", tagEnd + 1);
        // A fence that is never closed is not a block: it stays in the text with everything after
        // it.
        if (end == std::string_view::npos)
            break;
        kept.append(text.substr(copied, start - copied));
        copied = end + 3;
        from = copied;
    }
    kept.append(text.substr(copied));
    return kept;
}

// The reply's text without code, or the words for a reply that held nothing else.
std::string spokenText(std::string_view text)
{
    // A reply of nothing but a code block is empty after trimming, and the user reads "Updated the
    // widget." instead.
    auto spoken = trimmed(withoutCodeBlocks(text));
    return spoken.empty() ? updatedText : spoken;
}

// The first characters of the text, with "…" when it had more.
std::string bounded(const std::string& text, std::size_t length)
{
    // Cut by whole graphemes, so an emoji or accented letter is not split; the ellipsis comes on
    // top of the length.
    auto kept = firstGraphemes(text, length);
    return kept.size() < text.size() ? kept + "…" : kept;
}

long long wholeSeconds(double seconds)
{
    // std::llround rounds halves away from zero.
    return std::llround(seconds);
}

std::size_t nonEmptyLines(std::string_view code)
{
    // Lines of spaces count, as only zero-length ones are skipped: "a\n\nb\n" gives 2. The loop
    // also runs with start equal to the size, where the empty rest after a final line feed adds
    // nothing.
    std::size_t count = 0;
    std::size_t start = 0;
    while (start <= code.size()) {
        auto end = code.find('\n', start);
        if (end == std::string_view::npos)
            end = code.size();
        if (end > start)
            ++count;
        start = end + 1;
    }
    return count;
}

std::string platformSentence(std::string_view macText)
{
    return std::string(platformText(macText));
}

// A tool's argument schema as compact JSON with its keys in the order "type", "properties", "required": the
// JSON values here keep their keys sorted, so the text is put together by hand.
std::string toolSchema(const char* argument, const char* description)
{
    // A tool without an argument gets an empty "properties" and no "required". Otherwise the one
    // argument is a required string, and dump() does the quoting and escaping of its name and
    // description.
    if (!argument)
        return "{\"type\":\"object\",\"properties\":{}}";
    auto name = Json(argument).dump();
    return "{\"type\":\"object\",\"properties\":{" + name + ":{\"type\":\"string\",\"description\":"
        + Json(description).dump() + "}},\"required\":[" + name + "]}";
}

} // namespace

// Shared, so that a callback can hold the run while it works even if the session drops it.
// Callbacks carry only the generation and look the run up again through m_run.
struct AIWidgetSession::Run {
    // The session's m_generation when the run was sent; a callback whose number differs from it
    // belongs to another run.
    std::uint64_t generation { 0 };
    std::unique_ptr<AIModelClient> client;
    AIEndpoint endpoint;
    std::string system;
    // Counts replies whose tool calls have all been answered. It is 0 for the first request and
    // stays as it is when a request is repeated without images.
    int turn { 0 };
    // The id of the request step.
    std::string step;
    // Kept so that cancelRun() can cancel the request under way.
    AICall call;
    // The tool calls of the latest reply, the next one to run, and the results so far.
    std::vector<AIToolCallPart> calls;
    // Moves together with results: while the calls are being answered it equals the number of
    // results. Each new reply with calls sets it back to 0.
    std::size_t next { 0 };
    std::vector<AIPart> results;
};

// The prompts and tools.

const std::vector<AITool>& AIWidgetSession::tools()
{
    // Built once and sent with every request. Each name here needs its branch in runTool(), whose
    // answer to an unknown tool lists the same three names.
    static const std::vector<AITool> list {
        { "write_widget",
            "Save the complete widget file (one JSX file) and render it. Returns errors, the settings it "
            "offers, "
            "and a screenshot. Call it again with the full corrected file until there are no errors and it "
            "looks polished.",
            toolSchema("code", "The complete JSX file, with export const meta and export const render") },
        { "list_sources",
            platformSentence("List the native macOS data sources widgets can read with useSystem()."),
            toolSchema(nullptr, nullptr) },
        { "sample_source", "Get a live sample of one data source to see the exact shape of its data.",
            toolSchema("source", "e.g. cpu, battery, nowPlaying") },
    };
    return list;
}

// The mode decides the opening: an edit tells the model to keep setting keys, size and style, a
// new widget does not. The working rules follow, and the guide comes last.
std::string AIWidgetSession::systemPrompt(const Mode& mode, Compact compact, const std::string& docs)
{
    std::string text
        = platformSentence("You are the widget builder inside Zembrio, a macOS app that shows JSX "
                           "widgets on the desktop and in the menu bar. ");
    if (mode.isEdit())
        text
            += "The user wants to change an existing widget. Keep everything they didn't ask to change, keep "
               "existing setting keys (saved values depend on them), and keep the widget's size and style "
               "unless asked.";
    else
        text += "The user describes a widget; you build it.";
    text
        += "\n\nHow to work:\n"
           "- Deliver by calling write_widget with the COMPLETE file. It renders the widget and returns "
           "errors "
           "and a screenshot.\n"
           "- Fix every error and anything that looks off, calling write_widget again with the full file, "
           "until it's clean and polished.\n"
           "- Prefer the native data API (useSystem) over shell commands; use sample_source to see a "
           "source's "
           "exact data.\n"
           "- Put what people will want to change (places, symbols, counts, colors, labels) in `export const "
           "settings`.\n- ";
    text += platformSentence("Follow the design kit and look native to macOS.");
    text += "\n- When done, reply in 1–3 short sentences: what you made or changed, and what can be adjusted "
            "in "
            "its settings. Don't paste code.\n"
            "- If the request is unclear, make a sensible choice and mention it.\n\n";
    text += guide(docs, compact);
    return text;
}

// For a local model the guide keeps what precedes the TypeScript types and adds one example
// widget. With the types at 40000, the example at 60000 and the next one at 65000, it is the first
// 40000 bytes, a heading and 5000 bytes of example.
std::string AIWidgetSession::guide(const std::string& docs, Compact compact)
{
    if (compact == Compact::No)
        return docs;
    static constexpr std::string_view typesMarker = "\n# TypeScript types";
    static constexpr std::string_view exampleMarker = "\n## system-pulse.widget/index.jsx";
    static constexpr std::string_view nextMarker = "\n## market-ticker";
    // The markers begin with a line feed, so they match headings at the start of a line. They must
    // agree with the documentation's headings: without the first nothing is cut, and without
    // either of the others the example is left out.
    auto types = docs.find(typesMarker);
    if (types == std::string::npos)
        return docs;
    auto head = docs.substr(0, types);
    auto example = docs.find(exampleMarker);
    if (example == std::string::npos)
        return head;
    auto next = docs.find(nextMarker, example + exampleMarker.size());
    if (next == std::string::npos)
        return head;
    return head + "\n\n# Example widget" + docs.substr(example, next - example);
}

std::string AIWidgetSession::prompt(const std::string& request) const
{
    // Only an empty conversation gets the widget's code. When the first request fails,
    // receiveReply() takes its message out again, so the next try counts as the first and carries
    // the code once more.
    if (!m_mode.edit || !m_messages.empty())
        return request;
    const WidgetCopy& copy = *m_mode.edit;
    // The draft's code comes before the original code when there is a draft, so the model starts
    // from the latest version.
    std::string text = "Here is the widget \"" + m_services.store.displayName(copy.widget) + "\" (" + m_entry
        + "):\n\n```jsx\n" + (m_draft ? m_draft->code : m_originalCode) + "\n```\n";
    auto settings = m_services.store.prefs(copy.id).settings;
    if (!settings.empty()) {
        Json values = Json::object();
        for (const auto& [key, value] : settings)
            values[key] = value.any();
        text += "\nThis copy's saved settings: " + MCPToolHost::prettyJSON(values, settingsLimit) + "\n";
    }
    text += "\nChange it like this: " + request;
    return text;
}

// Sending and the loop.

void AIWidgetSession::send(const std::string& request)
{
    // The user's entry shows the bare text, while the message for the model may carry the widget
    // as well. The run itself begins later, in startRun(), from the main queue.
    auto text = trimmed(request);
    if (text.empty() || m_isWorking)
        return;
    auto endpoint = m_services.config.endpoint();
    if (!endpoint) {
        addEntry(Entry::Kind::Error, m_services.config.problem().value_or(noModelText));
        return;
    }
    // Has to come before the new message, because it looks only at the last message of the
    // conversation.
    answerStoppedCalls();
    addEntry(Entry::Kind::User, text);
    // prompt() is evaluated before the message is added, so it still finds the conversation empty
    // on a first request.
    addMessage({ AIMessage::Role::User, { AITextPart { prompt(text) } }, std::nullopt });
    setWorking(true);
    cancelRun();
    // Read after cancelRun() has raised it, so the posted start carries the number of this send; a
    // stop before it runs makes the two differ.
    auto generation = m_generation;
    // The run starts from the main loop, like every later step of it.
    m_services.queue.post([self = m_weakFactory.handle(), generation, endpoint = *endpoint] {
        if (auto* session = self.get())
            session->startRun(generation, endpoint);
    });
}

void AIWidgetSession::answerStoppedCalls()
{
    // Results are added to the conversation only when a reply's calls are all answered, so a
    // stopped run leaves the assistant's message last. Its partial results went with the run, so
    // calls that had finished get the stopped text too.
    if (m_messages.empty() || m_messages.back().role != AIMessage::Role::Assistant)
        return;
    auto calls = m_messages.back().toolCalls();
    if (calls.empty())
        return;
    AIMessage results { AIMessage::Role::User, {}, std::nullopt };
    for (const auto& call : calls)
        results.parts.push_back(AIToolResultPart { call.id, stoppedResultText, std::nullopt, true });
    addMessage(std::move(results));
}

void AIWidgetSession::cancelRun()
{
    // The raised number turns away a start that is still queued, as startRun() compares against
    // it. Dropping m_run turns away the callbacks of a run that had already started.
    ++m_generation;
    if (m_run)
        m_run->call.cancel();
    m_run.reset();
}

void AIWidgetSession::stop()
{
    cancelRun();
    setWorking(false);
    // However many steps were running, the change is reported once after the loop.
    bool changedSteps = false;
    for (auto& entry : m_entries) {
        if (entry.kind != Entry::Kind::Step || entry.state != Entry::State::Running)
            continue;
        entry.state = Entry::State::Failed;
        entry.finished = m_services.queue.now();
        changedSteps = true;
    }
    if (changedSteps)
        changed.emit(Change::Entries);
    addEntry(Entry::Kind::Status, stoppedText);
}

void AIWidgetSession::startRun(std::uint64_t generation, const AIEndpoint& endpoint)
{
    // A stop, a discard or another send has come since this start was queued.
    if (generation != m_generation)
        return;
    auto run = std::make_shared<Run>();
    run->generation = generation;
    run->endpoint = endpoint;
    // Once a model has refused images, later runs of this session begin without them.
    if (m_withoutImages)
        run->endpoint.sendsImages = false;
    run->client = m_services.makeClient(run->endpoint);
    if (!run->client) {
        addEntry(Entry::Kind::Error, noClientText);
        setWorking(false);
        return;
    }
    // Set before the tool call, because its callback continues only if it finds this run in m_run.
    m_run = run;
    auto compact = AIProviders::info(run->endpoint.provider).isLocal ? Compact::Yes : Compact::No;
    m_services.tools.call("read_docs", Json::object(),
        [self = m_weakFactory.handle(), generation, mode = m_mode, compact](MCPToolResult docs) {
            auto* session = self.get();
            if (!session || !session->m_run || session->m_run->generation != generation)
                return;
            auto current = session->m_run;
            current->system = systemPrompt(mode, compact, docs.text);
            session->requestTurn(current);
        });
}

// One turn: a running step for the user and a request with the whole conversation so far. The
// reply goes to receiveReply(), which ends the run or starts the tools that lead back here.
void AIWidgetSession::requestTurn(const std::shared_ptr<Run>& run)
{
    run->step = beginStep(run->turn == 0 ? "Thinking" : "Looking at the result", requestSymbol);
    run->call = run->client->send(run->system, m_messages, tools(),
        [self = m_weakFactory.handle(), generation = run->generation](
            Result<AIMessage, AIClientError> reply) {
            auto* session = self.get();
            if (!session || !session->m_run || session->m_run->generation != generation)
                return;
            // Held here: the run may end, and drop its client, while its reply is read.
            auto current = session->m_run;
            session->receiveReply(current, std::move(reply));
        });
}

// A failed request is repeated without images or ends the run. A reply is added to the
// conversation, closes the request's step, and then either ends the run as the final answer or
// hands its tool calls to runNextTool().
void AIWidgetSession::receiveReply(const std::shared_ptr<Run>& run, Result<AIMessage, AIClientError> reply)
{
    if (!reply) {
        const auto& error = reply.error();
        // Can happen only once in a run, since sendsImages is false afterwards. The step is
        // removed rather than failed, and the same turn is asked again through a new client.
        if (run->endpoint.sendsImages && rejectsImages(error)) {
            removeStep(run->step);
            setWithoutImages(true);
            run->endpoint.sendsImages = false;
            run->client = m_services.makeClient(run->endpoint);
            addEntry(Entry::Kind::Status, noImagesText);
            if (!run->client) {
                addEntry(Entry::Kind::Error, noClientText);
                return endRun(run);
            }
            return requestTurn(run);
        }
        endStep(run->step, std::nullopt, Entry::State::Failed, std::nullopt);
        addEntry(Entry::Kind::Error, error.description());
        // A text part marks the user's request, which is taken back so that it does not stand
        // unanswered before the next one. Tool results start with another kind of part and stay,
        // because the assistant's calls before them need their answers.
        if (!m_messages.empty() && m_messages.back().role == AIMessage::Role::User
            && !m_messages.back().parts.empty()
            && std::holds_alternative<AITextPart>(m_messages.back().parts[0])) {
            m_messages.pop_back();
            changed.emit(Change::Messages);
        }
        return endRun(run);
    }

    AIMessage message = std::move(reply.value());
    message.role = AIMessage::Role::Assistant;
    // Text, calls and reasoning are taken out before the message is moved into the conversation.
    auto text = trimmed(message.text());
    auto calls = message.toolCalls();
    auto reasoning = message.reasoning;
    addMessage(std::move(message));

    // Words that come along with tool calls go into the step's detail; only a reply without calls
    // becomes an assistant entry.
    std::optional<std::string> note;
    if (!calls.empty() && !text.empty())
        note = spokenText(text);

    // If the step is no longer listed, the start falls back to now and the time shown is 0. A step
    // begun at 10.0 and answered at 12.6 reads "Thought for 3s".
    double started = m_services.queue.now();
    for (const auto& entry : m_entries) {
        if (entry.id == run->step) {
            started = entry.started;
            break;
        }
    }
    auto seconds = wholeSeconds(m_services.queue.now() - started);
    std::vector<std::string> details;
    if (reasoning && !reasoning->empty())
        details.push_back(*reasoning);
    if (note)
        details.push_back(*note);
    std::optional<std::string> detail;
    if (!details.empty())
        detail = joined(details, "\n\n");
    endStep(run->step,
        std::string(run->turn == 0 ? "Thought" : "Reviewed") + " for " + std::to_string(seconds) + "s",
        Entry::State::Done, detail);

    if (calls.empty()) {
        if (!text.empty())
            addEntry(Entry::Kind::Assistant, spokenText(text));
        // For a new widget a draft of version 0 counts as nothing built. In an edit any draft is
        // enough, so a plain answer there brings no such notice.
        if (!m_draft || (!m_mode.isEdit() && m_draft->version == 0))
            addEntry(Entry::Kind::Status, builtNothingText);
        return endRun(run);
    }
    run->calls = std::move(calls);
    run->next = 0;
    run->results.clear();
    runNextTool(run);
}

// Called once for each tool call and once more when all are answered. The results then go to the
// model as one user message, in the order of the calls, and the next turn begins.
void AIWidgetSession::runNextTool(const std::shared_ptr<Run>& run)
{
    if (run->next == run->calls.size()) {
        addMessage({ AIMessage::Role::User, std::move(run->results), std::nullopt });
        run->results.clear();
        run->calls.clear();
        ++run->turn;
        // Turns 0 to 13 each send a request. After the 14th reply's tools the run stops, but their
        // results are already in the conversation, so the next send continues from them.
        if (run->turn < turnLimit)
            return requestTurn(run);
        addEntry(Entry::Kind::Status,
            "Stopped after " + std::to_string(turnLimit) + " steps. Say what to fix and it will keep going.");
        return endRun(run);
    }
    // With 20 calls, the first 16 run, the last 4 get this error without running, and next becomes
    // 20, so the call below goes straight to the finished case. Every call still gets a result.
    if (run->next == callsPerReply) {
        for (; run->next < run->calls.size(); ++run->next)
            run->results.push_back(AIToolResultPart { run->calls[run->next].id,
                "Too many tool calls in one reply; call at most " + std::to_string(callsPerReply)
                    + " at a time.",
                std::nullopt, true });
        return runNextTool(run);
    }
    const auto& call = run->calls[run->next];
    // The call's id is copied into the callback, which must not refer to the run's list of calls
    // because the run may be gone when the result comes.
    runTool(call.name, AIClients::object(call.arguments),
        [self = m_weakFactory.handle(), generation = run->generation, id = call.id](MCPToolResult result) {
            auto* session = self.get();
            if (!session || !session->m_run || session->m_run->generation != generation)
                return;
            auto current = session->m_run;
            std::optional<std::string> image;
            if (result.imagePNG && current->endpoint.sendsImages)
                image = std::string(result.imagePNG->begin(), result.imagePNG->end());
            // A model that is sent no pictures must not be told that one is attached.
            if (result.imagePNG && !image && result.text.ends_with(screenshotAttached))
                result.text.replace(result.text.size() - std::strlen(screenshotAttached),
                    std::strlen(screenshotAttached), screenshotNotSent);
            current->results.push_back(
                AIToolResultPart { id, std::move(result.text), std::move(image), result.isError });
            // Raised only after the result is stored, so the posted step finds either the next
            // call or the end of the list.
            ++current->next;
            // The next tool runs from the main loop: a tool that answers at once must not deepen the stack
            // for every call of a long reply.
            session->m_services.queue.post([self = session->m_weakFactory.handle(), generation] {
                auto* later = self.get();
                if (!later || !later->m_run || later->m_run->generation != generation)
                    return;
                auto held = later->m_run;
                later->runNextTool(held);
            });
        });
}

void AIWidgetSession::endRun(const std::shared_ptr<Run>& run)
{
    // A run that is no longer the current one must not clear m_run or the working state, which may
    // belong to a newer run by now.
    if (m_run != run)
        return;
    // Dropped before the working state changes, so whoever is told that work has ended finds no
    // run left.
    m_run.reset();
    setWorking(false);
}

// The tools.

void AIWidgetSession::runTool(
    const std::string& name, const Json& arguments, std::function<void(MCPToolResult)> done)
{
    auto self = m_weakFactory.handle();
    if (name == "write_widget") {
        // Missing or unusable code is answered before a step is shown or anything is rendered, so
        // the bad call uses up no version and the model can try again.
        auto code = arguments.find("code");
        if (code == arguments.end() || !code->is_string())
            return done(MCPToolResult::missing("code"));
        auto source = WidgetImport::extractCode(code->get<std::string>());
        if (!WidgetImport::looksLikeWidget(source))
            return done(MCPToolResult::error(WidgetImport::notAWidget));
        // Decided before the render, which replaces the draft; asked afterwards, a first version
        // would read as an update.
        bool isNew = !m_draft || m_draft->version == 0;
        auto step = beginStep(isNew ? "Building the widget" : "Updating the widget", writeSymbol);
        auto lines = nonEmptyLines(source);
        render(source, [self, step, isNew, lines, done = std::move(done)](MCPToolResult result, Saved saved) {
            auto* session = self.get();
            if (!session)
                return;
            // Three outcomes: a draft that was not saved fails the step, a saved one with errors
            // marks it as a warning, and one without errors finishes it with the line count. In
            // each case the result goes on to the model, which reads the errors there.
            if (saved == Saved::No) {
                session->endStep(step, std::nullopt, Entry::State::Failed, result.text);
            } else if (auto errors
                       = session->m_draft ? session->m_draft->errors : std::vector<std::string> {};
                       !errors.empty()) {
                auto count = errors.size() == 1 ? std::string("an error")
                                                : std::to_string(errors.size()) + " errors";
                session->endStep(
                    step, "Found " + count + " — fixing", Entry::State::Warning, joined(errors, "\n\n"));
            } else {
                session->endStep(step, isNew ? "Built the widget" : "Updated the widget", Entry::State::Done,
                    std::to_string(lines) + " lines · no errors");
            }
            done(std::move(result));
        });
        return;
    }
    if (name == "list_sources" || name == "sample_source") {
        std::string source = "data";
        // Shortened only for the step's text; the tool host gets the arguments unchanged.
        if (auto found = arguments.find("source"); found != arguments.end() && found->is_string())
            source = bounded(found->get<std::string>(), stepSourceLength);
        bool sample = name == "sample_source";
        auto step = beginStep(sample ? "Reading " + source + " data" : "Checking available data", dataSymbol);
        m_services.tools.call(
            name, arguments, [self, step, sample, source, done = std::move(done)](MCPToolResult result) {
                auto* session = self.get();
                if (!session)
                    return;
                // An error result is a warning rather than a failure, since the model receives it
                // and the run goes on.
                session->endStep(step, sample ? "Read " + source + " data" : "Checked available data",
                    result.isError ? Entry::State::Warning : Entry::State::Done, std::nullopt);
                done(std::move(result));
            });
        return;
    }
    // Answered with an error result instead of ending the run, so the model can pick a tool that
    // exists.
    done(MCPToolResult::error(
        "Unknown tool " + bounded(name, 200) + ". Use write_widget, list_sources or sample_source."));
}

// Needs one of these statuses, the word "image" and one of the hint words, in any letter case.
// Status 400 with "This model does not support image input" matches; "Invalid image" does not, nor
// does the first text with status 429.
bool AIWidgetSession::rejectsImages(const AIClientError& error)
{
    static constexpr std::array<int, 4> statuses { 400, 404, 415, 422 };
    if (error.kind != AIClientError::Kind::HTTP
        || std::find(statuses.begin(), statuses.end(), error.status) == statuses.end())
        return false;
    auto body = asciiLower(error.text);
    if (body.find("image") == std::string::npos)
        return false;
    // "modalit" is cut short to match both "modality" and "modalities".
    for (const char* word : { "support", "input", "vision", "modalit" }) {
        if (body.find(word) != std::string::npos)
            return true;
    }
    return false;
}

// The steps and messages.

std::string AIWidgetSession::beginStep(std::string text, std::string symbol)
{
    auto index = addEntry(
        Entry::Kind::Step, std::move(text), Entry::State::Running, std::nullopt, std::move(symbol));
    // The id is given instead of the index, because removeStep() can shift the entries after it
    // while a step is still running.
    return m_entries[index].id;
}

// An absent text or detail leaves the entry's own in place: a failed request keeps its "Thinking".
// An id that is no longer listed changes nothing and reports nothing.
void AIWidgetSession::endStep(const std::string& id, std::optional<std::string> text, Entry::State state,
    std::optional<std::string> detail)
{
    auto found = std::find_if(
        m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.id == id; });
    if (found == m_entries.end())
        return;
    if (text)
        found->text = std::move(*text);
    found->state = state;
    found->finished = m_services.queue.now();
    if (detail)
        found->detail = std::move(detail);
    changed.emit(Change::Entries);
}

void AIWidgetSession::removeStep(const std::string& id)
{
    // Used when a request is repeated without images, so the refused attempt leaves no step
    // behind.
    auto removed = std::erase_if(m_entries, [&](const Entry& entry) { return entry.id == id; });
    if (removed)
        changed.emit(Change::Entries);
}

void AIWidgetSession::addMessage(AIMessage message)
{
    m_messages.push_back(std::move(message));
    changed.emit(Change::Messages);
}

} // namespace zembrio
