// The builder session over a real widgets folder and store: staging, the renders of its drafts through
// scripted offscreen renders, discarding, and installing, applying and undoing with scripted answers to the
// consent questions.
#include "AI/AIWidgetSession.h"

#include "AI/AIConfig.h"
#include "AI/AIWidgetSessionProbe.h"
#include "Gallery/WidgetImport.h"
#include "MCP/MCPToolTestSupport.h"
#include "MCP/WidgetApproval.h"
#include "Widgets/WidgetDiscovery.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <regex>

using namespace zembrio;
using namespace zembrio::testing;
namespace fs = std::filesystem;
using Session = AIWidgetSession;
using Kind = Session::Entry::Kind;
using namespace std::string_literals;

namespace {

// The four sources differ in what they ask of the user. This one raises no question when
// installed, commandCode runs a shell command, hostCode names and fetches a network host, and
// filesCode reads a folder. The consent tests replace one with another, and going from this one to
// any of the other three is expected to ask.
constexpr const char* plainCode = "export const render = () => <div>Hi</div>;";
constexpr const char* commandCode = "export const command = \"date\";\nexport const render = () => null;";
constexpr const char* hostCode
    = "export const meta = { network: [\"api.example.com\"] };\n"
      "export const render = () => { useFetch(\"https://api.example.com/\"); return null; };";
constexpr const char* filesCode = "export const render = () => { useFolder(\"~/Documents\"); return null; };";
// These texts are compared whole with the session's last entry, so a changed wording in the
// session has to be changed here as well.
constexpr const char* desktopAdded = "Added to your desktop. Drag it anywhere; right-click it for settings.";
constexpr const char* notAdded
    = "Saved to your AI Widgets folder, but not added: it runs commands you didn't allow.";
constexpr const char* undone = "Undone: the widget is back to how it was.";
// Values queued in questions.answers before an install or apply. With 0 the new text is expected
// to be written, with 1 a widget already in place keeps its old text.
constexpr std::size_t allow = 0;
constexpr std::size_t dontAllow = 1;

// Adds one builder session to the tool harness, wired to the harness's queue, store and scripted
// previews. Renders, installs and applies post work to the queue, so a test opens a session,
// renders a draft, calls install or apply and then has to settle before it looks at files or
// entries.
class SessionHarness : public ToolHarness {
public:
    // Replaces the current session: the new one is built first, then the assignment destroys the
    // old one. A reference returned by an earlier open or edit dangles from then on, so a test
    // that needs something from the old session copies it first.
    Session& open(Session::Mode mode)
    {
        session = std::make_unique<Session>(std::move(mode),
            AIWidgetSessionServices { .queue = queue,
                .store = *store,
                .config = config,
                .previews = previews,
                .tools = *host,
                .drafts = drafts,
                // These tests never send.
                .makeClient = [](const AIEndpoint&) -> std::unique_ptr<AIModelClient> {
                    // ADD_FAILURE marks the test as failed but doesn't leave the lambda, so a
                    // value still has to be returned after it.
                    ADD_FAILURE() << "a client was made";
                    return nullptr;
                } });
        // Connected once the session exists, so a change signalled by its constructor would not be
        // recorded. The list keeps growing, also across a second open, until a test clears it.
        observation = session->changed.connect([this](Session::Change change) { changes.push_back(change); });
        return *session;
    }
    // An edit session of the widget's first copy, after its first render.
    Session& edit(const Widget& widget)
    {
        // The mode takes the widget and the id of the copy being edited; here the two name the
        // same widget. The first render is only posted while the session opens, and the queue run
        // that follows is what gives the session its version 0 draft before the reference is
        // returned.
        auto& opened = open(Session::Mode::editing({ widget, widget.id }));
        queue.runPending();
        return opened;
    }
    // Needs an open session. The probe turns the queue up to 20 times until the render answers and
    // throws if it doesn't, so on return the draft already reflects this code or the save has
    // failed.
    MCPToolResult render(const std::string& code)
    {
        return AIWidgetSessionProbe::render(*session, queue, code);
    }
    // Runs what the main queue holds, the renders of the approval questions and the keyring's answers
    // included.
    void settle()
    {
        // A question's answer or a keyring reply can post more work, so both are served in turn.
        // The count is fixed and nothing checks that the queue has run dry: a flow that needed
        // more than 20 turns would look unfinished to the expectations that follow.
        for (int turn = 0; turn < 20; ++turn) {
            queue.runPending();
            answerKeyring();
        }
    }
    // An empty list gives "", because back() on an empty vector is undefined; the comparison in
    // the test then fails instead.
    std::string lastEntry() const { return session->entries().empty() ? "" : session->entries().back().text; }
    // Fails at once for an id the store doesn't list, so a file a test has just written needs a
    // rescan before it is looked up here.
    Widget widget(const std::string& id) const { return store->widget(id).value(); }

    // The declaration order matters. These fields use the base harness's folder and secrets, which
    // are built first. On the way out the observation goes before the list its callback fills,
    // then the session, and only then the drafts path, the config and the base harness the session
    // was given.
    AIConfig config { temporary.path() / "support" / "ai-settings.json", secrets };
    fs::path drafts = temporary.path() / "support" / "ai-drafts";
    std::unique_ptr<Session> session;
    std::vector<Session::Change> changes;
    Connection observation;
};

// Lists folders as well as files, relative to the given folder and with forward slashes. Sorted,
// because a directory iterator promises no order. A new session whose draft folder is still empty
// gives just { "draft.widget" }.
std::vector<std::string> filesBelow(const fs::path& folder)
{
    std::vector<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        files.push_back(fs::relative(item.path(), folder).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

// Leaves the other fields at their defaults; the render report shows the missing size as a dash.
WidgetMeta named(const std::string& name)
{
    WidgetMeta meta;
    meta.name = name;
    return meta;
}

} // namespace

TEST(AIWidgetSession, CreateMakesAnEmptyDraftFolderInAFolderOfItsOwn)
{
    SessionHarness harness;
    auto& session = harness.open(Session::Mode::create());
    harness.settle();
    EXPECT_EQ(session.staging().parent_path(), harness.drafts);
    // Eight, four, four, four and twelve uppercase hex digits: the folder's name is a UUID, which
    // is what keeps two sessions apart.
    EXPECT_TRUE(std::regex_match(session.staging().filename().string(),
        std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    // The entry is named from the start, but the listing below shows only its folder. The file
    // appears with the first render, and until then there is no draft and nothing has been
    // rendered or signalled.
    EXPECT_EQ(session.entry(), "draft.widget/index.jsx");
    EXPECT_EQ(filesBelow(session.staging()), std::vector<std::string> { "draft.widget" });
    EXPECT_FALSE(session.draft());
    EXPECT_TRUE(harness.previews.renders.empty());
    EXPECT_TRUE(harness.changes.empty());
    // Another session has a folder of its own.
    auto first = session.staging();
    // The path was copied into first because this open destroys the session it came from.
    EXPECT_NE(harness.open(Session::Mode::create()).staging(), first);
}

// The table fixes how much is staged. A loose file at the root comes alone, without its neighbour
// other.jsx. A .widget folder comes whole and becomes the top level, so "Imported/" drops off
// foo.widget. A loose file in an ordinary folder brings that folder and its other files along, as
// foo.jsx does with bar.jsx.
TEST(AIWidgetSession, EditStagesTheFolderThatHoldsTheWidgetFile)
{
    // relativePath and others lie below the root of the widget's source, while entry and staged
    // are relative to the staging folder.
    struct Case {
        std::string relativePath;
        std::vector<std::string> others;
        Widget::Source source;
        std::string entry;
        std::vector<std::string> staged;
    };
    const Case cases[] = {
        { "clock.jsx", { "other.jsx" }, Widget::Source::User, "clock.jsx", { "clock.jsx" } },
        { "clock.widget/index.jsx", { "clock.widget/icon.png" }, Widget::Source::User,
            "clock.widget/index.jsx", { "clock.widget", "clock.widget/icon.png", "clock.widget/index.jsx" } },
        { "Imported/foo.widget/index.jsx", {}, Widget::Source::User, "foo.widget/index.jsx",
            { "foo.widget", "foo.widget/index.jsx" } },
        { "Imported/foo.jsx", { "Imported/bar.jsx" }, Widget::Source::User, "Imported/foo.jsx",
            { "Imported", "Imported/bar.jsx", "Imported/foo.jsx" } },
        { "Weather/index.jsx", {}, Widget::Source::Community, "Weather/index.jsx",
            { "Weather", "Weather/index.jsx" } },
    };
    for (const auto& test : cases) {
        SessionHarness harness;
        // The source picks the root, and the same relative path is written below the other root
        // too, with different text, so a mix-up of the two shows in originalCode.
        auto root
            = test.source == Widget::Source::Community ? harness.communityFolder : harness.widgetsFolder;
        harness.writeFileBelow(root, test.relativePath, plainCode);
        for (const auto& other : test.others)
            harness.writeFileBelow(root, other, "x");
        // A file of the same name in the other folder is not the one staged.
        auto elsewhere
            = test.source == Widget::Source::Community ? harness.widgetsFolder : harness.communityFolder;
        harness.writeFileBelow(elsewhere, test.relativePath, "elsewhere");
        harness.store->rescan();
        // Made by hand with an id that belongs to no file, so the expectations hold only if the
        // relative path and the source are enough to find what to stage.
        Widget widget { "w", test.relativePath, Widget::Kind::JSX, test.source };
        auto& session = harness.edit(widget);
        EXPECT_EQ(session.entry(), test.entry) << test.relativePath;
        EXPECT_EQ(filesBelow(session.staging()), test.staged) << test.relativePath;
        EXPECT_EQ(session.originalCode(), plainCode) << test.relativePath;
        // The first render shows the widget as it is, as version 0.
        ASSERT_EQ(harness.previews.renders.size(), 1u) << test.relativePath;
        EXPECT_EQ(harness.previews.renders[0].root, session.staging());
        EXPECT_EQ(harness.previews.renders[0].entry, test.entry);
        // ASSERT and not EXPECT, since the lines after it dereference the draft; a failure here
        // also ends the remaining cases.
        ASSERT_TRUE(session.draft());
        EXPECT_EQ(session.draft()->version, 0);
        EXPECT_EQ(session.draft()->code, plainCode);
    }
}

// No file is written for this widget. The session still opens, takes the empty text as the
// original and renders it as version 0, so later renders have something to count from.
TEST(AIWidgetSession, AnUnreadableWidgetStartsFromAnEmptyFile)
{
    SessionHarness harness;
    auto& session = harness.edit({ "gone", "gone.jsx" });
    EXPECT_EQ(session.originalCode(), "");
    ASSERT_TRUE(session.draft());
    EXPECT_EQ(session.draft()->version, 0);
    EXPECT_EQ(contentsOf(session.staging() / "gone.jsx"), "");
}

// The number goes up with each saved render and not with each new text: plainCode is 0, the next
// text 1, and plainCode again 2, although the staged file is then the same as at the start.
TEST(AIWidgetSession, VersionsCountFromTheOriginal)
{
    SessionHarness harness;
    harness.writeWidget("clock.jsx", plainCode);
    harness.store->rescan();
    auto& session = harness.edit(harness.widget("clock-jsx"));
    EXPECT_EQ(session.draft()->version, 0);
    harness.render("export const render = () => 1;");
    EXPECT_EQ(session.draft()->version, 1);
    // The original text again is still a next version.
    harness.render(plainCode);
    EXPECT_EQ(session.draft()->version, 2);
    EXPECT_EQ(contentsOf(session.staging() / "clock.jsx"), plainCode);

    SessionHarness fresh;
    auto& created = fresh.open(Session::Mode::create());
    // In a session that creates a widget, a first render of the empty text counts as version 0. A
    // first render of real code, as in the harness below, is version 1.
    fresh.render("");
    EXPECT_EQ(created.draft()->version, 0);
    SessionHarness written;
    auto& other = written.open(Session::Mode::create());
    written.render(plainCode);
    EXPECT_EQ(other.draft()->version, 1);
    EXPECT_EQ(contentsOf(other.staging() / "draft.widget/index.jsx"), plainCode);
}

// Fixes the report the model reads, line by line and in order: meta, settings, errors, shell
// commands, and last whether there is a picture. Each case scripts one preview and compares the
// whole text, so a moved or reworded line fails here.
TEST(AIWidgetSession, TheReportTellsTheModelWhatTheRenderFound)
{
    auto withSettings = [] {
        WidgetPreview preview;
        preview.meta = named("Clock");
        preview.meta->size = "320×180";
        preview.settings = { SettingField("city", SettingField::Kind::Text, "City", JSONValue("Oslo")),
            SettingField("big", SettingField::Kind::Toggle, "Big", JSONValue(false)) };
        preview.image = PagePicture { "PNG", 2, 2 };
        return preview;
    }();
    // The meta exists but has no fields set, unlike the first case, which has no meta at all. The
    // report then prints a dash for name and size instead of asking for the export. The two errors
    // are set apart by an empty line.
    auto failing = [] {
        WidgetPreview preview;
        preview.meta = WidgetMeta {};
        preview.errors = { "ReferenceError: x is not defined", "Second" };
        return preview;
    }();
    auto commands = [] {
        WidgetPreview preview;
        preview.meta = named("Clock");
        // Nine commands go in, but the report names only cmd1 to cmd6. The draft is expected to
        // keep all nine, so the shortening belongs to the report alone.
        for (int i = 1; i <= 9; ++i)
            preview.attemptedCommands.push_back("cmd" + std::to_string(i));
        return preview;
    }();
    struct Case {
        WidgetPreview preview;
        std::string text;
    };
    // Where a case has settings, the expected text takes each type's wording from
    // typeDescription(), so the test fixes where the description stands and not how it reads.
    const Case cases[] = {
        { WidgetPreview {},
            "No `export const meta` found; add one with name, description, size and sdk: 1.\n"
            "Settings: none. Put what people will want to change in `export const settings`.\n"
            "No errors.\n"
            "Nothing visible was rendered." },
        { withSettings,
            "meta: name=Clock, size=320×180\nSettings: city (" + withSettings.settings[0].typeDescription()
                + "), big (" + withSettings.settings[1].typeDescription()
                + ")\nNo errors.\nScreenshot attached." },
        { failing,
            "meta: name=\u2013, size=\u2013\n"
            "Settings: none. Put what people will want to change in `export const settings`.\n"
            "Errors:\nReferenceError: x is not defined\n\nSecond\nNothing visible was rendered." },
        { commands,
            "meta: name=Clock, size=\u2013\n"
            "Settings: none. Put what people will want to change in `export const settings`.\nNo errors.\n"
            "Shell commands it runs (the user must approve them): cmd1; cmd2; cmd3; cmd4; cmd5; cmd6\n"
            "Nothing visible was rendered." },
    };
    for (const auto& test : cases) {
        SessionHarness harness;
        auto& session = harness.open(Session::Mode::create());
        // The scripted preview is what the next offscreen render returns, so it has to be set
        // before the render starts.
        harness.previews.answer = test.preview;
        auto result = harness.render(plainCode);
        EXPECT_EQ(result.text, test.text);
        // The error flag follows the render's errors alone. A missing meta or a missing picture is
        // reported in the text, but the call still counts as a success.
        EXPECT_EQ(result.isError, !test.preview.errors.empty());
        EXPECT_EQ(result.imagePNG.has_value(), test.preview.image.has_value());
        // The draft follows the render, errors or not.
        ASSERT_TRUE(session.draft());
        EXPECT_EQ(session.draft()->errors, test.preview.errors);
        EXPECT_EQ(session.draft()->commands, test.preview.attemptedCommands);
        EXPECT_EQ(session.draft()->image.has_value(), test.preview.image.has_value());
    }
}

TEST(AIWidgetSession, TheDraftKeepsNameLabelsAndPicture)
{
    SessionHarness harness;
    auto& session = harness.open(Session::Mode::create());
    harness.previews.answer.meta = named("Weather Now");
    harness.previews.answer.settings
        = { SettingField("city", SettingField::Kind::Text, "City", JSONValue("")) };
    // The first byte, 0x89, lies above the ASCII range, so the comparison below also checks that
    // it survives the step from a string to unsigned bytes.
    harness.previews.answer.image = PagePicture { "\x89PNG", 4, 4 };
    harness.previews.answer.attemptedHosts = { "api.example.com" };
    auto result = harness.render(plainCode);
    // The draft keeps the setting's label, "City", and not its key, "city". The version is 1
    // because this is the first render of real code in a new session.
    EXPECT_EQ(
        session.draft(), (Session::Draft { plainCode, "\x89PNG", "Weather Now", {}, { "City" }, {}, 1 }));
    EXPECT_EQ(result.imagePNG, (std::vector<std::uint8_t> { 0x89, 'P', 'N', 'G' }));
    // The network notes come before the screenshot line.
    std::string notes;
    // The expected notes come from the function that words them, so this checks only that they
    // stand between the error line and the screenshot line.
    for (const auto& note : MCPToolHost::networkNotes(harness.previews.answer))
        notes += note + "\n";
    // Without this, an empty list of notes would let the next expectation pass without showing
    // anything.
    EXPECT_FALSE(notes.empty());
    EXPECT_TRUE(result.text.ends_with("\nNo errors.\n" + notes + "Screenshot attached.")) << result.text;
    EXPECT_EQ(harness.changes, std::vector<Session::Change> { Session::Change::Draft });
    // Create renders with no settings and the store's theme.
    EXPECT_TRUE(harness.previews.renders[0].settings.empty());
    EXPECT_EQ(harness.previews.renders[0].theme, harness.store->theme());
}

TEST(AIWidgetSession, EditRendersWithTheCopysSettingsAndTheme)
{
    SessionHarness harness;
    harness.writeWidget("clock.jsx", plainCode);
    harness.store->rescan();
    // Set before the session is opened, because edit() already runs the first render, and that is
    // the render checked below.
    harness.store->updatePrefs("clock-jsx", [](WidgetPrefs& prefs) {
        prefs.settings["city"] = JSONValue("Rome");
        prefs.theme = "dark";
    });
    harness.edit(harness.widget("clock-jsx"));
    ASSERT_EQ(harness.previews.renders.size(), 1u);
    EXPECT_EQ(harness.previews.renders[0].settings.at("city"), JSONValue("Rome"));
    // Compared with what the store resolves for this id and not with "dark" itself, so the test
    // doesn't depend on how a preference becomes a theme.
    EXPECT_EQ(harness.previews.renders[0].theme, harness.store->theme("clock-jsx"));
}

TEST(AIWidgetSession, ADraftThatCannotBeSavedIsAnErrorAndRendersNothing)
{
    SessionHarness harness;
    auto& session = harness.open(Session::Mode::create());
    // A good render first, so that there is a draft to lose and the render count stands at 1.
    // After the failed save both must be unchanged.
    harness.render(plainCode);
    auto before = session.draft();
    // A folder in the file's place: the rename over it fails, whoever runs the test.
    fs::remove(session.staging() / "draft.widget/index.jsx");
    fs::create_directories(session.staging() / "draft.widget/index.jsx/inside");
    auto [result, saved]
        = AIWidgetSessionProbe::renderSaved(session, harness.queue, "export const render = () => 2;");
    EXPECT_EQ(saved, AIWidgetSessionProbe::Saved::No);
    EXPECT_TRUE(result.isError);
    // The reason alone follows, not a second sentence naming the file.
    EXPECT_TRUE(result.text.starts_with("Couldn't save the draft: ")) << result.text;
    EXPECT_EQ(result.text.find("index.jsx"), std::string::npos) << result.text;
    EXPECT_FALSE(result.imagePNG);
    EXPECT_EQ(session.draft(), before);
    EXPECT_EQ(harness.previews.renders.size(), 1u);
}

TEST(AIWidgetSession, DiscardRemovesTheStagingFolder)
{
    SessionHarness harness;
    auto& session = harness.open(Session::Mode::create());
    harness.render(plainCode);
    session.discard();
    EXPECT_FALSE(fs::exists(session.staging()));
    // Only the folder goes. The draft held in memory stays readable after discard.
    EXPECT_TRUE(session.draft());
    // A render that ends after the session is gone calls nobody.
    AIWidgetSessionProbe::start(harness.open(Session::Mode::create()), plainCode,
        [&](MCPToolResult, AIWidgetSessionProbe::Saved) { FAIL(); });
    // The render has been started but its posted work hasn't run. Destroying the session first and
    // turning the queue afterwards checks that the leftover work doesn't reach the callback, which
    // fails the test if called.
    harness.session.reset();
    harness.settle();
}

// Install, apply and undo.

TEST(AIWidgetSession, InstallPutsANamedDraftIntoAIWidgetsOnTheDesktop)
{
    SessionHarness harness;
    auto& session = harness.open(Session::Mode::create());
    harness.previews.answer.meta = named("Weather Now");
    harness.render(plainCode);
    // Drops the Draft change left by the render, so the list below holds only what the install
    // signals.
    harness.changes.clear();
    session.install(Session::MenuBar::No);
    harness.settle();
    // The name "Weather Now" becomes the folder weather-now.widget. In the id the space of "AI
    // Widgets" turns into an underscore, and slashes and dots turn into hyphens. The next line
    // checks the literal against the store's own rule.
    const std::string id = "AI_Widgets-weather-now-widget-index-jsx";
    EXPECT_EQ(WidgetDiscovery::widgetID("AI Widgets/weather-now.widget/index.jsx"), id);
    EXPECT_EQ(contentsOf(harness.widgetsFolder / "AI Widgets/weather-now.widget/index.jsx"), plainCode);
    EXPECT_TRUE(harness.store->prefs(id).enabled);
    EXPECT_FALSE(harness.store->prefs(id).menuBar);
    EXPECT_EQ(session.installedID(), id);
    EXPECT_EQ(session.appliedVersion(), 1);
    EXPECT_EQ(harness.lastEntry(), desktopAdded);
    EXPECT_EQ(session.entries().back().kind, Kind::Status);
    // The order is part of the check: the installed id and the applied version are announced
    // before the status entry.
    EXPECT_EQ(harness.changes,
        (std::vector<Session::Change> {
            Session::Change::Installed, Session::Change::Applied, Session::Change::Entries }));
    EXPECT_TRUE(harness.questions.shown.empty());
}

TEST(AIWidgetSession, InstallFindsAFreeFolderAndNamesAnUnnamedDraft)
{
    SessionHarness harness;
    // Takes the folder the draft's name would lead to. The install must leave it alone and use
    // "weather-now 2.widget", with the number before the extension.
    harness.writeWidget("AI Widgets/weather-now.widget/index.jsx", plainCode);
    harness.store->rescan();
    auto& session = harness.open(Session::Mode::create());
    harness.previews.answer.meta = named("Weather Now");
    harness.render(plainCode);
    session.install(Session::MenuBar::No);
    harness.settle();
    EXPECT_EQ(session.installedID(), WidgetDiscovery::widgetID("AI Widgets/weather-now 2.widget/index.jsx"));
    EXPECT_TRUE(fs::exists(harness.widgetsFolder / "AI Widgets/weather-now 2.widget/index.jsx"));

    // The default preview has no meta, so the draft has no name and the folder falls back to
    // ai-widget.
    SessionHarness unnamed;
    auto& other = unnamed.open(Session::Mode::create());
    unnamed.render(plainCode);
    other.install(Session::MenuBar::Yes);
    unnamed.settle();
    const std::string id = "AI_Widgets-ai-widget-widget-index-jsx";
    EXPECT_EQ(other.installedID(), id);
    // The menu bar, and not the desktop.
    EXPECT_TRUE(unnamed.store->prefs(id).menuBar);
    EXPECT_FALSE(unnamed.store->prefs(id).enabled);
    EXPECT_EQ(unnamed.lastEntry(), "Added to the menu bar.");
}

TEST(AIWidgetSession, RefusedConsentSavesAndTheNextInstallUpdatesTheSameWidget)
{
    SessionHarness harness;
    auto& session = harness.open(Session::Mode::create());
    harness.previews.answer.meta = named("Clock");
    harness.render(commandCode);
    // Queued before the install, since the question is answered while settle() turns the queue.
    harness.questions.answers = { dontAllow };
    session.install(Session::MenuBar::No);
    harness.settle();
    const std::string id = "AI_Widgets-clock-widget-index-jsx";
    ASSERT_EQ(harness.questions.shown.size(), 1u);
    EXPECT_TRUE(fs::exists(harness.widgetsFolder / "AI Widgets/clock.widget/index.jsx"));
    EXPECT_FALSE(harness.store->prefs(id).enabled);
    EXPECT_EQ(harness.lastEntry(), notAdded);
    // A refusal still leaves a saved widget, so its id is kept while no version counts as applied.
    // That id is what makes the next install write to clock.widget again instead of looking for a
    // free folder such as "clock 2.widget".
    EXPECT_EQ(session.installedID(), id);
    EXPECT_FALSE(session.appliedVersion());

    // The next version still runs commands, as the installed one did: written without a question.
    auto next = std::string(commandCode) + "\n// 2";
    harness.render(next);
    session.install(Session::MenuBar::No);
    harness.settle();
    // Still the one question from the first install. The refusal is not asked about again, because
    // the text being replaced already ran commands.
    EXPECT_EQ(harness.questions.shown.size(), 1u);
    EXPECT_EQ(contentsOf(harness.widgetsFolder / "AI Widgets/clock.widget/index.jsx"), next);
    EXPECT_EQ(harness.lastEntry(), "Updated " + harness.store->displayName(harness.widget(id)) + ".");
    EXPECT_EQ(session.appliedVersion(), 2);
    EXPECT_EQ(session.installedID(), id);
}

// Each case first installs plainCode, which asks nothing, and then updates it with code that needs
// more. The question has to come before the write: after a refusal the file still holds plainCode.
TEST(AIWidgetSession, AnUpdateThatNeedsNewConsentAsksFirst)
{
    struct Case {
        const char* code;
        std::size_t answer;
        bool written;
    };
    const Case cases[] = {
        { commandCode, dontAllow, false },
        { commandCode, allow, true },
        { hostCode, dontAllow, false },
        { filesCode, dontAllow, false },
        { filesCode, allow, true },
    };
    for (const auto& test : cases) {
        SessionHarness harness;
        auto& session = harness.open(Session::Mode::create());
        harness.render(plainCode);
        session.install(Session::MenuBar::No);
        harness.settle();
        auto file = harness.widgetsFolder / "AI Widgets/ai-widget.widget/index.jsx";
        ASSERT_EQ(contentsOf(file), plainCode);
        // Counted before the update, because the install has added an entry of its own. A refused
        // update adds none and an allowed one adds exactly one.
        auto entries = session.entries().size();
        harness.render(test.code);
        harness.questions.answers = { test.answer };
        session.install(Session::MenuBar::No);
        harness.settle();
        EXPECT_EQ(harness.questions.shown.size(), 1u) << test.code;
        EXPECT_EQ(contentsOf(file), test.written ? test.code : plainCode) << test.code;
        EXPECT_EQ(session.entries().size(), entries + (test.written ? 1 : 0)) << test.code;
        // The first install applied version 1 and the second render is version 2, so a refusal
        // leaves 1 in place.
        EXPECT_EQ(session.appliedVersion(), test.written ? 2 : 1) << test.code;
    }
}

TEST(AIWidgetSession, NothingIsInstalledFromADraftWithErrorsOrAMissingFolder)
{
    SessionHarness harness;
    auto& session = harness.open(Session::Mode::create());
    // No draft exists yet, so this does nothing. The install after the render with an error does
    // nothing either: no entry is added and not even the AI Widgets folder is made.
    session.install(Session::MenuBar::No);
    harness.previews.answer.errors = { "SyntaxError" };
    harness.render(plainCode);
    session.install(Session::MenuBar::No);
    harness.settle();
    EXPECT_TRUE(session.entries().empty());
    EXPECT_FALSE(fs::exists(harness.widgetsFolder / "AI Widgets"));

    harness.previews.answer.errors.clear();
    harness.render(plainCode);
    // The draft itself is good now, but the folder to install from is gone. This gets past the
    // checks above and fails while saving, which is reported as an error entry.
    fs::remove_all(session.staging());
    session.install(Session::MenuBar::No);
    harness.settle();
    EXPECT_EQ(harness.lastEntry(), "Couldn't save the widget.");
    EXPECT_EQ(session.entries().back().kind, Kind::Error);
    EXPECT_FALSE(session.installedID());
    // The planned widget's preferences stay, off.
    EXPECT_FALSE(harness.store->prefs("AI_Widgets-ai-widget-widget-index-jsx").enabled);
}

// Undo reaches back one step. The file goes from 0 on disk to 1, then to 2, and undo brings back
// 1: the text found just before the last apply, not the one the session opened with.
TEST(AIWidgetSession, ApplyAndUndoRestoreTheTextFromJustBefore)
{
    SessionHarness harness;
    harness.writeWidget("clock.jsx", plainCode);
    harness.store->rescan();
    auto& session = harness.edit(harness.widget("clock-jsx"));
    auto file = harness.widgetsFolder / "clock.jsx";
    harness.render("export const render = () => 1;");
    // Changed on disk since the session began.
    writeText(file, "export const render = () => 0;");
    session.apply();
    harness.settle();
    EXPECT_EQ(contentsOf(file), "export const render = () => 1;");
    EXPECT_EQ(
        harness.lastEntry(), "Applied to " + harness.store->displayName(harness.widget("clock-jsx")) + ".");
    EXPECT_EQ(session.appliedVersion(), 1);
    EXPECT_TRUE(session.canUndo());

    harness.render("export const render = () => 2;");
    session.apply();
    harness.settle();
    EXPECT_EQ(session.appliedVersion(), 2);
    // Undo of a plain file is done when the call returns; there is no settle() before the file is
    // read.
    session.undo();
    EXPECT_EQ(contentsOf(file), "export const render = () => 1;");
    // The file holds version 1's text again, yet no version counts as applied after an undo, and
    // the single step back is used up.
    EXPECT_FALSE(session.appliedVersion());
    EXPECT_FALSE(session.canUndo());
    EXPECT_EQ(harness.lastEntry(), undone);
    // Nothing more to undo: only the status.
    auto entries = session.entries().size();
    session.undo();
    EXPECT_EQ(contentsOf(file), "export const render = () => 1;");
    EXPECT_EQ(session.entries().size(), entries + 1);
    EXPECT_EQ(harness.lastEntry(), undone);
    EXPECT_TRUE(harness.questions.shown.empty());
}

TEST(AIWidgetSession, UndoOfTheFirstApplyGivesBackTheChangedFile)
{
    SessionHarness harness;
    harness.writeWidget("clock.jsx", plainCode);
    harness.store->rescan();
    auto& session = harness.edit(harness.widget("clock-jsx"));
    auto file = harness.widgetsFolder / "clock.jsx";
    // Written behind the session's back, so neither originalCode nor the staged copy has this
    // text. Undo can give it back only if apply reads the file right before it overwrites it.
    writeText(file, "changed on disk");
    harness.render("export const render = () => 1;");
    session.apply();
    harness.settle();
    session.undo();
    EXPECT_EQ(contentsOf(file), "changed on disk");
}

// A question is due when the new text needs a kind of access the old text didn't have. Plain to
// command, host or files asks. Another command in place of "date", or the same host or folder code
// again, asks nothing and is written directly.
TEST(AIWidgetSession, ApplyAsksWhenTheNewTextNeedsNewConsent)
{
    struct Case {
        const char* before;
        const char* after;
        std::optional<std::size_t> answer; // none: nobody is asked
        bool written;
    };
    const Case cases[] = {
        { plainCode, commandCode, dontAllow, false },
        { plainCode, commandCode, allow, true },
        { commandCode, "export const command = \"uptime\";\nexport const render = () => null;", std::nullopt,
            true },
        { plainCode, hostCode, dontAllow, false },
        { hostCode, hostCode, std::nullopt, true },
        { plainCode, filesCode, dontAllow, false },
        { plainCode, filesCode, allow, true },
        { filesCode, filesCode, std::nullopt, true },
    };
    for (const auto& test : cases) {
        SessionHarness harness;
        harness.writeWidget("clock.jsx", test.before);
        harness.store->rescan();
        // Shown only in the menu bar: still asked.
        harness.store->updatePrefs("clock-jsx", [](WidgetPrefs& prefs) {
            prefs.enabled = false;
            prefs.menuBar = true;
        });
        auto& session = harness.edit(harness.widget("clock-jsx"));
        harness.render(test.after);
        // Without an expected answer none is queued, and the count of shown questions below must
        // then be 0.
        if (test.answer)
            harness.questions.answers = { *test.answer };
        auto entries = session.entries().size();
        session.apply();
        harness.settle();
        EXPECT_EQ(harness.questions.shown.size(), test.answer ? 1u : 0u) << test.after;
        EXPECT_EQ(contentsOf(harness.widgetsFolder / "clock.jsx"), test.written ? test.after : test.before);
        EXPECT_EQ(session.entries().size(), entries + (test.written ? 1 : 0));
        // A refused apply hasn't touched the file, so there is nothing to step back to.
        EXPECT_EQ(session.canUndo(), test.written);
    }
}

TEST(AIWidgetSession, ApplyNeedsAnEditAndADraftWithoutErrors)
{
    SessionHarness harness;
    auto& created = harness.open(Session::Mode::create());
    harness.render(plainCode);
    // Apply belongs to editing. In a session that creates a widget it does nothing, even with a
    // good draft, and leaves no entry.
    created.apply();
    EXPECT_TRUE(created.entries().empty());

    harness.writeWidget("clock.jsx", plainCode);
    harness.store->rescan();
    // Set before edit(), so version 0 is already rendered with an error, and so is the next draft.
    // Opening the edit session also ends the one behind created, which must not be used from here
    // on.
    harness.previews.answer.errors = { "Broken" };
    auto& session = harness.edit(harness.widget("clock-jsx"));
    harness.render("broken");
    session.apply();
    harness.settle();
    EXPECT_TRUE(session.entries().empty());
    EXPECT_EQ(contentsOf(harness.widgetsFolder / "clock.jsx"), plainCode);
}

TEST(AIWidgetSession, ApplyThatCannotWriteSaysSo)
{
    SessionHarness harness;
    harness.writeWidget("clock.widget/index.jsx", plainCode);
    harness.store->rescan();
    auto& session = harness.edit(harness.widget("clock-widget-index-jsx"));
    harness.render("export const render = () => 1;");
    // Broken only after the session has opened and rendered, so staging and draft are fine and the
    // write into the widgets folder is the step that fails.
    fs::remove(harness.widgetsFolder / "clock.widget/index.jsx");
    fs::create_directories(harness.widgetsFolder / "clock.widget/index.jsx/inside");
    session.apply();
    harness.settle();
    EXPECT_TRUE(harness.lastEntry().starts_with("Couldn't save: ")) << harness.lastEntry();
    EXPECT_EQ(harness.lastEntry().find("index.jsx"), std::string::npos) << harness.lastEntry();
    EXPECT_EQ(session.entries().back().kind, Kind::Error);
    // A failed write counts as no apply at all: no applied version and no step to undo.
    EXPECT_FALSE(session.appliedVersion());
    EXPECT_FALSE(session.canUndo());
}

namespace {

// A home and data folder inside a temporary folder, set before GLib reads them, so that the Trash the store
// moves into is a throwaway one. CTest runs every test in a process of its own.
class TemporaryHome {
public:
    // Members are initialised in the order they are declared and not as listed here, so m_folder
    // has to stay above home and dataHome, which are built from its path.
    TemporaryHome()
        : home(m_folder.path() / "home")
        , dataHome(m_folder.path() / "home" / "data")
    {
        fs::create_directories(dataHome);
        m_environment.set("HOME", home.string());
        m_environment.set("XDG_DATA_HOME", dataHome.string());
    }
    // GLib keeps the folders it found at its first lookup. If something in the process asked
    // earlier, the variables set above come too late, and this returns false so that the caller
    // can skip the test.
    bool active() const
    {
        return fs::path(g_get_home_dir()) == home && fs::path(g_get_user_data_dir()) == dataHome;
    }

private:
    TemporaryFolder m_folder;
    ScopedEnvironment m_environment;

public:
    fs::path home;
    fs::path dataHome;
};

// The store's one built-in widget.
Widget builtInOf(const SessionHarness& harness)
{
    // Built-in widgets are those whose source is Community. The first one is returned, which is
    // enough because the callers write a single one; having none is an error in the test's setup
    // and throws.
    for (const auto& widget : harness.store->widgets())
        if (widget.source == Widget::Source::Community)
            return widget;
    throw std::runtime_error("no built-in widget");
}

} // namespace

TEST(AIWidgetSession, ABuiltInWidgetIsReplacedByAnEditedCopyUntilUndone)
{
    // Built before the harness, so the variables are in place before the store can ask GLib for a
    // folder, and destroyed after it. Where GLib already knows another home the test is skipped,
    // since the undo below would move the copy into the real Trash.
    TemporaryHome home;
    if (!home.active())
        GTEST_SKIP() << "GLib read another home first";
    SessionHarness harness;
    harness.writeFileBelow(harness.communityFolder, "Weather/index.jsx", plainCode);
    harness.writeFileBelow(harness.communityFolder, "Weather/icon.png", "png");
    harness.store->rescan();
    std::optional<Widget> builtIn;
    for (const auto& widget : harness.store->widgets())
        if (widget.source == Widget::Source::Community)
            builtIn = widget;
    ASSERT_TRUE(builtIn);
    // Fills the preferences the edited copy should take over: both places, the position, the
    // settings and the theme. copyOf is set as well because it must not be carried over.
    harness.store->updatePrefs(builtIn->id, [](WidgetPrefs& prefs) {
        prefs.enabled = true;
        prefs.menuBar = true;
        prefs.offsets["display"] = { 10, 20 };
        prefs.settings["city"] = JSONValue("Rome");
        prefs.theme = "dark";
        prefs.copyOf = "elsewhere";
    });
    auto old = harness.store->prefs(builtIn->id);
    auto& session = harness.edit(*builtIn);
    auto next = "export const render = () => <div>Edited</div>;";
    harness.render(next);
    session.apply();
    harness.settle();

    // The copy's folder and id are derived in the same steps as for an install: the display name
    // plus " (edited)" is turned into a slug, the folder gets the .widget extension, and the id
    // follows from the path.
    auto copyName = harness.store->displayName(*builtIn) + " (edited)";
    auto folder = "AI Widgets/" + WidgetImport::slug(copyName) + ".widget";
    auto id = WidgetDiscovery::widgetID(folder + "/index.jsx");
    EXPECT_EQ(contentsOf(harness.widgetsFolder / folder / "index.jsx"), next);
    EXPECT_EQ(contentsOf(harness.widgetsFolder / folder / "icon.png"), "png");
    // The built-in widget itself is never changed.
    EXPECT_EQ(contentsOf(harness.communityFolder / "Weather/index.jsx"), plainCode);
    // The copy is expected to have the built-in widget's old preferences except copyOf. lastUsed
    // is evened out before comparing, as it isn't what this test is about.
    auto edited = old;
    edited.copyOf.reset();
    auto placed = harness.store->prefs(id);
    placed.lastUsed = edited.lastUsed;
    EXPECT_EQ(placed, edited);
    auto off = harness.store->prefs(builtIn->id);
    // The built-in widget is only switched off in both places. Its position and settings stay.
    EXPECT_FALSE(off.enabled);
    EXPECT_FALSE(off.menuBar);
    EXPECT_EQ(off.offsets, old.offsets);
    EXPECT_EQ(off.settings, old.settings);
    EXPECT_EQ(harness.lastEntry(),
        "Built-in widgets aren't changed, so your edited copy \u201c" + copyName + "\u201d took its place.");
    EXPECT_EQ(session.appliedVersion(), 1);

    // Undo has two sides: the built-in widget's preferences come back as they were, copyOf
    // included, and the copy leaves the store and the widgets folder. Its folder is looked for
    // under Trash/files in the data home, where the desktop Trash keeps files.
    session.undo();
    auto back = harness.store->prefs(builtIn->id);
    back.lastUsed = old.lastUsed;
    EXPECT_EQ(back, old);
    EXPECT_FALSE(harness.store->widget(id));
    EXPECT_FALSE(fs::exists(harness.widgetsFolder / folder));
    EXPECT_TRUE(fs::exists(home.dataHome / "Trash/files" / fs::path(folder).filename()));
    EXPECT_FALSE(session.appliedVersion());
    EXPECT_EQ(harness.lastEntry(), undone);
}

TEST(AIWidgetSession, ARefusedEditedCopyStaysUnplaced)
{
    SessionHarness harness;
    harness.writeFileBelow(harness.communityFolder, "Weather/index.jsx", plainCode);
    harness.store->rescan();
    std::optional<Widget> builtIn;
    for (const auto& widget : harness.store->widgets())
        if (widget.source == Widget::Source::Community)
            builtIn = widget;
    ASSERT_TRUE(builtIn);
    harness.store->updatePrefs(builtIn->id, [](WidgetPrefs& prefs) { prefs.enabled = true; });
    auto& session = harness.edit(*builtIn);
    harness.render(commandCode);
    harness.questions.answers = { dontAllow };
    session.apply();
    harness.settle();
    auto id = WidgetDiscovery::widgetID("AI Widgets/"
        + WidgetImport::slug(harness.store->displayName(*builtIn) + " (edited)") + ".widget/index.jsx");
    // The refusal comes after the copy has been saved, so the store lists it, but switched off.
    // The built-in widget keeps its place, and since nothing was swapped there is nothing to undo.
    ASSERT_TRUE(harness.store->widget(id));
    EXPECT_FALSE(harness.store->prefs(id).enabled);
    EXPECT_TRUE(harness.store->prefs(builtIn->id).enabled);
    EXPECT_EQ(harness.lastEntry(), notAdded);
    EXPECT_FALSE(session.canUndo());
    EXPECT_FALSE(session.appliedVersion());
}

TEST(AIWidgetSession, AGoodRenderSaysItWasSaved)
{
    SessionHarness harness;
    auto& session = harness.open(Session::Mode::create());
    // The counterpart of the failed save above: the second half of the answer says whether the
    // draft reached the staged file.
    EXPECT_EQ(AIWidgetSessionProbe::renderSaved(session, harness.queue, plainCode).second,
        AIWidgetSessionProbe::Saved::Yes);
}

TEST(AIWidgetSession, ADiscardedEditRendersNothingMore)
{
    // The session is opened with open() and not edit(), because edit() would run the posted render
    // before the discard.
    SessionHarness harness;
    harness.writeWidget("clock.widget/index.jsx", plainCode);
    harness.store->rescan();
    // Discarded before the first render, which was posted, has run.
    auto& session = harness.open(
        Session::Mode::editing({ harness.widget("clock-widget-index-jsx"), "clock-widget-index-jsx" }));
    session.discard();
    harness.settle();
    EXPECT_FALSE(fs::exists(session.staging()));
    EXPECT_TRUE(harness.previews.renders.empty());
    EXPECT_FALSE(session.draft());
}

// The staged file may hold a newer version than the draft (a write stopped while it rendered): only the
// checked draft is installed or applied.
TEST(AIWidgetSession, InstallAndApplyPutExactlyTheDraftInPlace)
{
    const std::string newer = "export const render = () => <div>Not checked</div>;";
    {
        SessionHarness harness;
        auto& session = harness.open(Session::Mode::create());
        harness.render(plainCode);
        // Written straight into the staging folder, past render(), so the session's draft still
        // holds plainCode while the file on disk has moved on.
        writeText(session.staging() / session.entry(), newer);
        session.install(Session::MenuBar::No);
        harness.settle();
        EXPECT_EQ(contentsOf(harness.widgetsFolder / "AI Widgets/ai-widget.widget/index.jsx"), plainCode);
    }
    {
        SessionHarness harness;
        // The built-in widget starts with a third text, so the final comparison tells apart the
        // draft, the newer staged file and the original.
        harness.writeFileBelow(harness.communityFolder, "Weather/index.jsx", commandCode);
        harness.store->rescan();
        auto builtIn = builtInOf(harness);
        auto& session = harness.edit(builtIn);
        harness.render(plainCode);
        writeText(session.staging() / session.entry(), newer);
        session.apply();
        harness.settle();
        auto folder = "AI Widgets/" + WidgetImport::slug(harness.store->displayName(builtIn) + " (edited)")
            + ".widget";
        EXPECT_EQ(contentsOf(harness.widgetsFolder / folder / "index.jsx"), plainCode);
    }
}

TEST(AIWidgetSession, UndoPutsBackTheFilesBytesAsTheyWere)
{
    // Three files that a step through text could damage: bytes that aren't valid UTF-8, a zero
    // byte, and a length of 16,777,250 bytes, just over 16 MiB. The s suffix on the second keeps
    // what follows the zero byte; without it the string would end there.
    const std::string cases[] = {
        std::string("export const render = () => null; // \xff\xfe not UTF-8\n"),
        std::string("export const render = () => null;\0 after a zero byte"s),
        std::string("export const render = () => null;\n") + std::string(16 * 1024 * 1024, 'x'),
    };
    for (const auto& before : cases) {
        SessionHarness harness;
        harness.writeWidget("clock.jsx", before);
        harness.store->rescan();
        auto& session = harness.edit(harness.widget("clock-jsx"));
        harness.render(plainCode);
        session.apply();
        harness.settle();
        ASSERT_EQ(contentsOf(harness.widgetsFolder / "clock.jsx"), plainCode);
        session.undo();
        // Compared inside EXPECT_TRUE, so a failure prints the size instead of 16 MiB of text.
        EXPECT_TRUE(contentsOf(harness.widgetsFolder / "clock.jsx") == before) << before.size();
    }
}

TEST(AIWidgetSession, TheEditedCopyOfABuiltInWidgetGetsItsOwnSecrets)
{
    struct Case {
        bool keyringRefuses;
    };
    for (const auto test : { Case { false }, Case { true } }) {
        SessionHarness harness;
        harness.writeFileBelow(harness.communityFolder, "Weather/index.jsx", plainCode);
        harness.store->rescan();
        auto builtIn = builtInOf(harness);
        // The field has to be known as a secret before its value is set in the lines below, so
        // that the value goes to the keyring.
        harness.store->setSchema(
            { SettingField("token", SettingField::Kind::Secret, "Token", JSONValue("")) }, builtIn.id);
        harness.store->updatePrefs(builtIn.id, [](WidgetPrefs& prefs) { prefs.enabled = true; });
        ASSERT_TRUE(harness.setSetting(*harness.store, "token", JSONValue("s3cret"), builtIn.id));
        auto& session = harness.edit(builtIn);
        harness.render("export const render = () => <div>Edited</div>;");
        // Switched only now, with the secret stored and the session open, so that a refusal hits
        // the copying done by apply and nothing before it.
        harness.memory->setFailing(test.keyringRefuses);
        session.apply();
        harness.settle();
        auto id = WidgetDiscovery::widgetID("AI Widgets/"
            + WidgetImport::slug(harness.store->displayName(builtIn) + " (edited)") + ".widget/index.jsx");
        // The keyring has to work again before it is read. Otherwise an empty answer could come
        // from the refusal itself and would not show that the copy has no secret.
        harness.memory->setFailing(false);
        auto secret = harness.secrets.get(WidgetStore::secretAccount(id, "token"));
        if (test.keyringRefuses) {
            EXPECT_EQ(secret, std::nullopt);
            EXPECT_EQ(harness.lastEntry(), "Couldn't save the edited copy.");
            EXPECT_EQ(session.entries().back().kind, Kind::Error);
            // The built-in copy keeps its place; the edited copy stays off.
            EXPECT_TRUE(harness.store->prefs(builtIn.id).enabled);
            EXPECT_FALSE(harness.store->prefs(id).enabled);
            EXPECT_FALSE(session.canUndo());
            // With a refusing keyring the apply stops before the swap, so the expectations below,
            // which describe a completed one, don't fit this case.
            continue;
        }
        EXPECT_EQ(secret, "s3cret");
        // The preferences hold only a marker in place of the secret. The copied value sits in the
        // keyring under an account made from the copy's own id.
        EXPECT_EQ(harness.store->prefs(id).settings.at("token"), JSONValue(WidgetStore::secretMarker));
        EXPECT_TRUE(harness.store->prefs(id).enabled);
        EXPECT_FALSE(harness.store->prefs(builtIn.id).enabled);
        // The secret is copied, not moved: the built-in widget, though switched off, still has its
        // own.
        EXPECT_EQ(harness.secrets.get(WidgetStore::secretAccount(builtIn.id, "token")), "s3cret");
    }
}
