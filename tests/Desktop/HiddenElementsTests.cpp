// The hidden-elements store: site keys, rules scoped to copies, forgetting and moving copies, the document
// "hidden-elements.json" and the style sheets built from the rules.
#include "Desktop/HiddenElements.h"

#include "Desktop/SiteKeyCases.h"
#include "TestSupport.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>

using namespace zembrio;
using zembrio::testing::contentsOf;
using zembrio::testing::LogCapture;
using zembrio::testing::nestedArrays;
using zembrio::testing::TemporaryFolder;
using zembrio::testing::writeText;

namespace {

// 1 January 2001 00:00:00 UTC on the system clock.
const auto referenceDate = std::chrono::system_clock::time_point(std::chrono::seconds(978307200));

// Gives the store tests a temporary folder, a notification center and a clock that advances only
// when it is read, so that times, posts and document text can be compared exactly. Stores from
// makeStore share one file and one center: a later store reads what an earlier one saved, and the
// post count covers both. Tests change a store and compare its answers with the file. Faulty
// documents are written before the store is made, so that it finds them there.
class HiddenElementsTest : public ::testing::Test {
protected:
    HiddenElementsTest()
    {
        m_observation = m_notifications.addObserver(HiddenElements::changedNotification, [this] { ++posts; });
    }

    // The "Zembrio" folder is not created here, so a new store starts without even the parent
    // folder of its document unless a test writes one.
    std::filesystem::path url() const { return m_folder.path() / "Zembrio" / "hidden-elements.json"; }

    // A store over the test's document; each rule made is 10 s younger than the one before.
    std::unique_ptr<HiddenElements> makeStore()
    {
        // The clock adds before it answers, so the first rule gets 10 and the second 20. The
        // counter belongs to the fixture, so a second store goes on counting instead of starting
        // again, and no store may outlive the fixture.
        HiddenElementsServices services { m_notifications, [this] {
                                             seconds += 10;
                                             return referenceDate + std::chrono::seconds(seconds);
                                         } };
        return std::make_unique<HiddenElements>(url(), services);
    }

    void writeDocument(const std::string& text)
    {
        std::filesystem::create_directories(url().parent_path());
        writeText(url(), text);
    }

    // Text that does not parse becomes a null value, which is not equal to Json::object(), so a
    // broken save cannot pass for an empty document.
    Json document() const { return parseJson(contentsOf(url())).value_or(Json()); }

    // Keeps the order of the rules, so the comparisons below check order as well as content.
    static std::vector<std::string> selectors(const std::vector<HiddenElement>& rules)
    {
        std::vector<std::string> result;
        for (const auto& rule : rules)
            result.push_back(rule.selector);
        return result;
    }

    int posts { 0 };
    int seconds { 0 };

private:
    TemporaryFolder m_folder;
    NotificationCenter m_notifications;
    // Declared after the center, so it is destroyed first, while the center still exists.
    NotificationCenter::Observation m_observation;
};

using Selectors = std::vector<std::string>;

} // namespace

TEST(HiddenElementsSite, KeysOfHostNames)
{
    for (const auto& item : zembrio::testing::siteKeyCases()) {
        // Set only when the case has a host, which keeps "no host" apart from an empty one. The
        // view points into the case, which lives through the call.
        std::optional<std::string_view> host;
        if (item.host)
            host = *item.host;
        EXPECT_EQ(HiddenElements::site(host), item.key) << item.host.value_or("(no host)");
    }
}

TEST_F(HiddenElementsTest, AddingTheSameSelectorAgainReplacesOnlyTheRuleOfTheSameScope)
{
    auto store = makeStore();
    auto first = store->add(".banner", "Banner", "example.test", std::nullopt);
    store->add(".banner", "Banner", "example.test", "copy-a");
    store->add(".sidebar", "Sidebar", "example.test", std::nullopt);
    auto again = store->add(".banner", "Banner again", "example.test", std::nullopt);

    auto rules = store->rules("example.test");
    // The repeated add removed the shared .banner rule and put its replacement at the end. The
    // .banner rule of copy-a has another scope and keeps its place, now the first.
    ASSERT_EQ(selectors(rules), (Selectors { ".banner", ".sidebar", ".banner" }));
    EXPECT_EQ(rules[0].widget, "copy-a");
    EXPECT_EQ(rules[2], again);
    EXPECT_NE(again.id, first.id);
    // A UUID as text has 32 hexadecimal digits and 4 hyphens; the next check wants its letters in
    // upper case.
    EXPECT_EQ(again.id.size(), 36u);
    EXPECT_TRUE(std::none_of(again.id.begin(), again.id.end(),
        [](char c) { return std::islower(static_cast<unsigned char>(c)); }));
    // The fourth reading of the clock, 4 times 10 seconds, counted from the reference date.
    EXPECT_EQ(again.added, 40);
    EXPECT_TRUE(again.enabled);
    EXPECT_EQ(again.label, "Banner again");
    // One post for each of the four adds: a replacement is one change, not a removal and an
    // addition.
    EXPECT_EQ(posts, 4);
}

TEST_F(HiddenElementsTest, RulesResetAndForgetFollowTheScopeOfEachRule)
{
    auto store = makeStore();
    store->add(".all", "All", "example.test", std::nullopt);
    store->add(".a", "A", "example.test", "copy-a");
    store->add(".b", "B", "example.test", "copy-b");
    store->add(".other", "Other", "other.test", "copy-a");
    store->setSite("example.test", "copy-a");

    // With a copy named, the shared rules and its own apply, but not those of copy-b. Without one,
    // as further down, the rules of the site are listed whatever their scope.
    EXPECT_EQ(selectors(store->rules("example.test", "copy-a")), (Selectors { ".all", ".a" }));
    EXPECT_EQ(selectors(store->rules("example.test", "copy-c")), (Selectors { ".all" }));
    EXPECT_TRUE(store->rules(std::nullopt).empty());
    EXPECT_TRUE(store->rules(std::nullopt, "copy-a").empty());
    EXPECT_TRUE(store->rules("unknown.test").empty());

    {
        // A store read from the saved document, so the first one stays as it was.
        auto copy = makeStore();
        // A reset removes what applies to the copy on this one site, the shared rule included. So
        // .all goes with .a, while copy-b's rule and copy-a's rule on the other site stay.
        copy->reset("example.test", "copy-a");
        EXPECT_EQ(selectors(copy->rules("example.test")), (Selectors { ".b" }));
        EXPECT_TRUE(copy->rules("example.test", "copy-a").empty());
        EXPECT_EQ(selectors(copy->rules("other.test")), (Selectors { ".other" }));
    }

    // Unlike the reset, this takes only the copy's own rules, but on both sites, and its
    // remembered site too; the shared rule stays.
    store->forget("copy-a");
    EXPECT_EQ(selectors(store->rules("example.test")), (Selectors { ".all", ".b" }));
    EXPECT_EQ(store->sites().count("other.test"), 0u);
    EXPECT_EQ(store->widgetSites().count("copy-a"), 0u);
    // This store never saw the reset made through the other one, and its save writes its own
    // state. One site is left, because other.test went with its last rule.
    EXPECT_EQ(document().size(), 1u) << contentsOf(url());
}

TEST_F(HiddenElementsTest, ChangesFindingNoRuleSaveOnlyWhereTheyShould)
{
    struct Case {
        const char* name;
        std::function<void(HiddenElements&)> change;
        bool saves;
    };
    // The last three save although they find nothing to change; the others must leave no file and
    // post nothing. setSite is among the latter because the site of a copy is held in memory only.
    const std::vector<Case> cases {
        { "setEnabled with an unknown id", [](auto& s) { s.setEnabled(false, "no-such-id", "example.test"); },
            false },
        { "setEnabled on an unknown site", [](auto& s) { s.setEnabled(false, "no-such-id", "none.test"); },
            false },
        { "setScope with an unknown id", [](auto& s) { s.setScope("copy-a", "no-such-id", "example.test"); },
            false },
        { "setSite", [](auto& s) { s.setSite("example.test", "copy-a"); }, false },
        { "move of a copy without rules", [](auto& s) { s.move("copy-x", "copy-y"); }, false },
        { "remove with an unknown id", [](auto& s) { s.remove("no-such-id", "example.test"); }, true },
        { "reset of a site without rules", [](auto& s) { s.reset("none.test", "copy-a"); }, true },
        { "forget of a copy without rules", [](auto& s) { s.forget("copy-x"); }, true },
    };
    for (const auto& item : cases) {
        // With the file gone beforehand, its presence after the change shows whether that change
        // saved.
        std::filesystem::remove(url());
        auto store = makeStore();
        posts = 0;
        item.change(*store);
        EXPECT_EQ(std::filesystem::exists(url()), item.saves) << item.name;
        // Saving and posting go together: a change does both once or neither.
        EXPECT_EQ(posts, item.saves ? 1 : 0) << item.name;
        if (item.saves) {
            // A store without rules is still written as an object, so the next reading finds a
            // valid document.
            EXPECT_EQ(document(), Json::object()) << item.name;
        }
    }
}

TEST_F(HiddenElementsTest, EnablingScopingAndRemovingChangeTheRuleInPlace)
{
    auto store = makeStore();
    auto banner = store->add(".banner", "Banner", "example.test", "copy-a");
    auto sidebar = store->add(".sidebar", "Sidebar", "example.test", std::nullopt);

    store->setEnabled(false, banner.id, "example.test");
    store->setScope(std::nullopt, banner.id, "example.test");
    auto rules = store->rules("example.test");
    // Adding a selector again would move its rule to the end; switching and scoping leave .banner
    // in first place.
    ASSERT_EQ(selectors(rules), (Selectors { ".banner", ".sidebar" }));
    EXPECT_FALSE(rules[0].enabled);
    EXPECT_EQ(rules[0].widget, std::nullopt);
    // Two adds, one switch and one change of scope.
    EXPECT_EQ(posts, 4);

    store->remove(banner.id, "example.test");
    // The site is still there, since .sidebar remains in it.
    EXPECT_EQ(document().size(), 1u);
    store->remove(sidebar.id, "example.test");
    // The last rule takes its site along, so no empty list stays in memory or in the file.
    EXPECT_EQ(store->sites().count("example.test"), 0u);
    EXPECT_EQ(document(), Json::object());
}

TEST_F(HiddenElementsTest, MovingACopyCarriesItsRulesAndItsSite)
{
    auto store = makeStore();
    store->add(".all", "All", "example.test", std::nullopt);
    store->add(".a", "A", "example.test", "copy-a");
    store->add(".a2", "A2", "other.test", "copy-a");
    store->add(".b", "B", "other.test", "copy-b");
    store->setSite("other.test", "copy-a");
    // Drops the posts of the four adds, so the move is counted alone.
    posts = 0;

    store->move("copy-a", "copy-z");
    // Rules on two sites and the remembered site all change, yet observers of the notification
    // hear of it once.
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(selectors(store->rules("example.test", "copy-a")), (Selectors { ".all" }));
    EXPECT_EQ(selectors(store->rules("example.test", "copy-z")), (Selectors { ".all", ".a" }));
    EXPECT_EQ(selectors(store->rules("other.test", "copy-z")), (Selectors { ".a2" }));
    // A rule of another copy on the same site is not carried along.
    EXPECT_EQ(selectors(store->rules("other.test", "copy-b")), (Selectors { ".b" }));
    EXPECT_EQ(store->widgetSites(), (std::map<std::string, std::string> { { "copy-z", "other.test" } }));

    auto reread = makeStore();
    EXPECT_EQ(reread->sites(), store->sites());
    // The sites of copies are not part of the document, so a store read from it starts without
    // them.
    EXPECT_TRUE(reread->widgetSites().empty());
}

TEST_F(HiddenElementsTest, SiteOfACopyIsKeptInMemoryAndToldToObservers)
{
    auto store = makeStore();
    std::vector<HiddenElements::Property> told;
    auto connection = store->observe([&](HiddenElements::Property property) { told.push_back(property); });

    store->setSite("example.test", "copy-a");
    store->setSite("example.test", "copy-a");
    store->setSite(std::nullopt, "copy-b");
    EXPECT_EQ(store->widgetSites(), (std::map<std::string, std::string> { { "copy-a", "example.test" } }));
    store->setSite(std::nullopt, "copy-a");
    EXPECT_TRUE(store->widgetSites().empty());
    // Four calls but two notices: setting the same site again, and clearing a copy that has none,
    // change nothing and stay silent.
    EXPECT_EQ(
        told, (std::vector { HiddenElements::Property::WidgetSites, HiddenElements::Property::WidgetSites }));
    // Property observers are told, but there is neither a post nor a save, because nothing in the
    // document has changed.
    EXPECT_EQ(posts, 0);
    EXPECT_FALSE(std::filesystem::exists(url()));
}

TEST_F(HiddenElementsTest, DocumentIsWrittenSortedWithSecondsSince2001)
{
    auto store = makeStore();
    auto shared = store->add(".banner", "Banner", "example.test", std::nullopt);
    auto own = store->add("#x > p", "Prompt", "example.test", "copy-a");

    // Compared as text, since parsing would hide the order of the keys, the two-space indent and
    // the form 10.0. A shared rule has no "widget" key at all instead of a null one, and no line
    // break ends the file.
    std::string expected = "{\n  \"example.test\": [\n"
                           "    {\n      \"added\": 10.0,\n      \"enabled\": true,\n      \"id\": \""
        + shared.id
        + "\",\n      \"label\": \"Banner\",\n      \"selector\": \".banner\"\n    },\n"
          "    {\n      \"added\": 20.0,\n      \"enabled\": true,\n      \"id\": \""
        + own.id
        + "\",\n      \"label\": \"Prompt\",\n      \"selector\": \"#x > p\",\n      \"widget\": \"copy-a\"\n"
          "    }\n  ]\n}";
    EXPECT_EQ(contentsOf(url()), expected);
    // Reading the file back must give rules equal to those in memory.
    EXPECT_EQ(makeStore()->sites(), store->sites());
}

TEST_F(HiddenElementsTest, DocumentIsReadPerRule)
{
    writeDocument(R"({
      "example.test": [
        {"id": "0b6f1e2a-3c4d-4e5f-8a9b-0c1d2e3f4a5b", "selector": ".shared", "label": "Shared", "enabled": true,
         "added": 12.5, "extra": 1},
        {"id": "1B6F1E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B", "selector": ".own", "label": "Own", "enabled": false,
         "added": 3, "widget": "copy-a"},
        {"id": "2B6F1E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B", "selector": ".null", "label": "Null", "enabled": true,
         "added": 4, "widget": null}
      ]
    })");
    auto store = makeStore();
    auto rules = store->rules("example.test");
    ASSERT_EQ(rules.size(), 3u);
    // The lower-case id of the document comes back in upper case, and the unknown key "extra" does
    // no harm.
    EXPECT_EQ(rules[0],
        (HiddenElement {
            "0B6F1E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B", ".shared", "Shared", true, 12.5, std::nullopt }));
    // Here "added" was written as the whole number 3, which is accepted as well as 12.5.
    EXPECT_EQ(rules[1],
        (HiddenElement { "1B6F1E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B", ".own", "Own", false, 3, "copy-a" }));
    // A null "widget" means the same as a missing one, a shared rule, which is why .null also
    // applies to copy-b below while .own does not.
    EXPECT_EQ(rules[2].widget, std::nullopt);
    EXPECT_EQ(selectors(store->rules("example.test", "copy-b")), (Selectors { ".shared", ".null" }));
}

// One faulty rule costs only itself: it is dropped with a log line, and the next save keeps the others.
TEST_F(HiddenElementsTest, FaultyRuleIsDroppedAndLoggedAndTheOthersStay)
{
    struct Case {
        const char* name;
        const char* rule;
        const char* logged;
    };
    // Each object here has one fault and is otherwise complete, so the logged text shows which
    // check turned it down.
    const std::vector<Case> cases {
        { "no label",
            R"({"id": "9B6F1E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B", "selector": ".bad", "enabled": true, "added": 1})",
            "no text \"label\"" },
        { "no id", R"({"selector": ".bad", "label": "Bad", "enabled": true, "added": 1})", "no text \"id\"" },
        { "id not a UUID",
            R"({"id": "9B6F1E2A", "selector": ".bad", "label": "Bad", "enabled": true, "added": 1})",
            "\"id\" is not a UUID" },
        { "selector a number",
            R"({"id": "9B6F1E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B", "selector": 3, "label": "Bad", "enabled": true, "added": 1})",
            "no text \"selector\"" },
        { "enabled a number",
            R"({"id": "9B6F1E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B", "selector": ".bad", "label": "Bad", "enabled": 1, "added": 1})",
            "no Boolean \"enabled\"" },
        { "added a text",
            R"({"id": "9B6F1E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B", "selector": ".bad", "label": "Bad", "enabled": true, "added": "1"})",
            "no number \"added\"" },
        { "widget a number",
            R"({"id": "9B6F1E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B", "selector": ".bad", "label": "Bad", "enabled": true, "added": 1, "widget": 7})",
            "\"widget\" is not a text" },
        { "not an object", R"("rule")", "not an object" },
    };
    const std::string good
        = R"({"id": "0B6F1E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B", "selector": ".good", "label": "Good", "enabled": true, "added": 1})";
    const std::string other
        = R"({"id": "1B6F1E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B", "selector": ".other", "label": "Other", "enabled": true, "added": 2})";
    for (const auto& item : cases) {
        // The faulty rule follows a good one in the same site, and a second site follows that, so
        // both a neighbour and a later site must survive it.
        writeDocument(
            "{\"example.test\": [" + good + ", " + item.rule + "], \"other.test\": [" + other + "]}");
        // Capturing starts before the store is made, so that lines written while it reads the
        // document are caught.
        LogCapture log;
        auto store = makeStore();
        EXPECT_EQ(selectors(store->rules("example.test")), (Selectors { ".good" })) << item.name;
        EXPECT_EQ(selectors(store->rules("other.test")), (Selectors { ".other" })) << item.name;
        ASSERT_EQ(log.lines().size(), 1u) << item.name;
        // The line has to name the site as well as the fault, so a user can find the rule.
        EXPECT_NE(log.lines()[0].find("example.test"), std::string::npos) << log.lines()[0];
        EXPECT_NE(log.lines()[0].find(item.logged), std::string::npos) << log.lines()[0];

        // The change is made to the other site, but the save writes both, so a good rule lost in
        // reading would now be missing from the file.
        store->add(".new", "New", "other.test", std::nullopt);
        auto saved = document();
        ASSERT_EQ(saved["example.test"].size(), 1u) << item.name;
        EXPECT_EQ(saved["example.test"][0]["selector"], ".good") << item.name;
        // The rule that was read and the one just added.
        EXPECT_EQ(saved["other.test"].size(), 2u) << item.name;
    }
}

// The log shows the start of a dropped rule, never the whole of a large one.
TEST_F(HiddenElementsTest, ADroppedRuleIsLoggedByItsStartOnly)
{
    const std::string label(60'000, 'x');
    // Two faulty rules, one in each site: the first has a number for "enabled" besides its long
    // label, the second is an array nested deep instead of an object. Each must give one short
    // line.
    writeDocument(
        R"({"example.test": [{"id": "9B6F1E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B", "selector": ".bad", "label": ")"
        + label + R"(", "enabled": 1, "added": 1}], "other.test": )" + nestedArrays(200, R"("x")") + "}");
    LogCapture log;
    auto store = makeStore();
    // A site whose rules were all dropped is not kept as an empty one.
    EXPECT_TRUE(store->sites().empty());
    ASSERT_EQ(log.lines().size(), 2u);
    for (const std::string& line : log.lines()) {
        // size() counts bytes, of which the closing ellipsis takes three in UTF-8.
        EXPECT_LT(line.size(), 400u) << line;
        EXPECT_TRUE(line.ends_with("…")) << line;
    }
}

TEST_F(HiddenElementsTest, SiteWhoseRulesAreNoListIsDroppedAndLogged)
{
    // Three kinds of site: an object where the list should be, an empty list, and a list with one
    // good rule.
    writeDocument(R"({"bad.test": {"id": 1}, "empty.test": [],
      "example.test": [{"id": "0B6F1E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B", "selector": ".good", "label": "Good",
                        "enabled": true, "added": 1}]})");
    LogCapture log;
    auto store = makeStore();
    // The empty list leaves no site either, but since it is no fault it adds no line to the log,
    // which holds just the one for bad.test.
    EXPECT_EQ(store->sites().size(), 1u);
    EXPECT_EQ(selectors(store->rules("example.test")), (Selectors { ".good" }));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("bad.test"), std::string::npos) << log.lines()[0];
}

// What cannot be read at all leaves the store empty and the file untouched; the first save sets it aside
// and writes the new document in its place.
TEST_F(HiddenElementsTest, UnreadableDocumentIsSetAsideAtTheFirstSave)
{
    // Breaks off just before the value of "enabled", so that the nested arrays can be put there;
    // the texts below add the closing brackets.
    const std::string rule
        = R"({"id": "0B6F1E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B", "selector": ".good", "label": "Good", "added": 1, "enabled": )";
    // The first text is cut off, the second and third are valid JSON but not an object, and the
    // last two are nested 30,000 and 100,000 levels deep.
    const std::string texts[] = {
        "{\"example.test\": [",
        "[]",
        "\"rules\"",
        // A rule nested beyond the limit is not read at all, nor logged.
        "{\"example.test\": [" + rule + nestedArrays(30'000) + "}]}",
        "{\"example.test\": [" + rule + nestedArrays(100'000) + "}]}",
    };
    for (const std::string& text : texts) {
        // Removes the whole folder, because the file set aside for the text before would otherwise
        // be counted again.
        std::filesystem::remove_all(url().parent_path());
        writeDocument(text);
        LogCapture log;
        auto store = makeStore();
        // Messages quote 40 characters only, since the nested texts run to tens of thousands.
        EXPECT_TRUE(store->sites().empty()) << text.substr(0, 40);
        EXPECT_EQ(contentsOf(url()), text);

        store->add(".new", "New", "example.test", std::nullopt);
        EXPECT_EQ(document()["example.test"].size(), 1u) << text.substr(0, 40);
        std::vector<std::string> aside;
        for (const auto& entry : std::filesystem::directory_iterator(url().parent_path())) {
            auto name = entry.path().filename().string();
            if (name != "hidden-elements.json")
                aside.push_back(name);
        }
        ASSERT_EQ(aside.size(), 1u) << text.substr(0, 40);
        EXPECT_TRUE(aside[0].starts_with("hidden-elements.json.unreadable-")) << aside[0];
        // The file set aside holds the old text unchanged, so nothing the user had is lost by the
        // new document.
        EXPECT_EQ(contentsOf(url().parent_path() / aside[0]), text);
        // One line for the reading and the save together.
        EXPECT_EQ(log.lines().size(), 1u) << text.substr(0, 40);
    }
}

TEST_F(HiddenElementsTest, MissingDocumentGivesAnEmptyStoreAndTheFirstSaveMakesTheFolder)
{
    auto store = makeStore();
    EXPECT_TRUE(store->sites().empty());
    // Making a store must leave the disk as it was; the folder comes with the first save.
    EXPECT_FALSE(std::filesystem::exists(url().parent_path()));
    store->add(".banner", "Banner", "example.test", std::nullopt);
    EXPECT_EQ(document()["example.test"][0]["label"], "Banner");
}

TEST_F(HiddenElementsTest, ConstructionRemovesWhatASaveKilledBeforeItsRenameLeftBehind)
{
    writeDocument("{}");
    // The name starts with a dot and the document's name, and the text is cut off, as a save that
    // ended early would leave it. The document beside it must stay.
    auto leftover = url().parent_path() / ".hidden-elements.json.tmp-Ab3XyZ";
    writeText(leftover, R"({"example.test": )");
    auto store = makeStore();
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_TRUE(std::filesystem::exists(url()));
}

TEST_F(HiddenElementsTest, StylesheetsHoldTheEnabledRulesThatApplyToTheCopy)
{
    auto store = makeStore();
    store->add(".all", "All", "example.test", std::nullopt);
    store->add(".a", "A", "example.test", "copy-a");
    auto off = store->add(".off", "Off", "example.test", std::nullopt);
    store->setEnabled(false, off.id, "example.test");
    // The quotes in this selector must reach the sheet unchanged.
    store->add("div[data-x=\"1\"]", "B", "example.test", "copy-b");
    store->add(".only-a", "Only A", "other.test", "copy-a");
    // The only rule of this site is switched off below, so the site must be missing from the
    // sheets instead of having an empty one.
    store->add(".only-off", "Off", "off.test", std::nullopt);
    store->setEnabled(false, store->rules("off.test")[0].id, "off.test");

    struct Case {
        std::optional<std::string> widget;
        HiddenElements::Stylesheets expected;
    };
    // Rules stand one to a line in the order they were added, shared and own ones mixed. Without a
    // copy only the shared rules count, whereas rules() without a copy lists the scoped ones too.
    const std::vector<Case> cases {
        { "copy-a",
            { { "example.test", ".all { display: none !important; }\n.a { display: none !important; }" },
                { "other.test", ".only-a { display: none !important; }" } } },
        { "copy-b",
            { { "example.test",
                ".all { display: none !important; }\ndiv[data-x=\"1\"] { display: none !important; }" } } },
        { std::nullopt, { { "example.test", ".all { display: none !important; }" } } },
    };
    for (const auto& item : cases)
        EXPECT_EQ(store->stylesheets(item.widget), item.expected) << item.widget.value_or("(no copy)");
}

TEST(HiddenElementsScript, MapIsTheLiteralArgumentOfTheFirstCall)
{
    // A raw line break or quote would end a JavaScript string early, so the sheet holds both to
    // show that they are escaped.
    HiddenElements::Stylesheets sheets { { "example.test", ".a { display: none !important; }\n\"x\"" } };
    auto script = HiddenElements::applyScript(sheets);
    // The expected argument is made by the same JSON writer, so the check is that the map stands
    // in the call as a literal, not as a string to be parsed.
    auto json = compactJson(Json { { "example.test", sheets["example.test"] } });
    EXPECT_NE(script.find("window.__zembrioHide(" + json + ");"), std::string::npos) << script;
    // Without sheets the call is still made, with an empty map.
    EXPECT_NE(HiddenElements::applyScript({}).find("window.__zembrioHide({});"), std::string::npos);
}
