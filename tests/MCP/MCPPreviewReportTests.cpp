// The preview report line by line, and the notes on the hosts a render tried.
#include "MCPToolTestSupport.h"

#include "MCP/WidgetLint.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

// Checks the text an agent reads after a widget preview, first by building reports and host notes
// from hand-filled WidgetPreview values, then through the preview_widget tool itself. The first
// two tests need no store or renderer, since they call MCPToolHost directly. The last one uses the
// harness, whose scripted preview answer decides whether the tool may replace the widget's stored
// settings schema.
TEST(MCPPreviewReport, Lines)
{
    WidgetPreview preview;
    // An empty preview and no source: each part of the report falls back to its advice or its
    // "none" sentence, and a missing picture alone doesn't make it an error.
    auto report = MCPToolHost::previewReport("Intro.", preview, std::nullopt);
    EXPECT_EQ(report.text,
        "Intro.\nNo `export const meta` found; add one with name, description, size and sdk: 1.\nSettings: "
        "none. "
        "Put what users will want to change (symbols, places, counts, colors, labels) in `export const "
        "settings` "
        "and read them with useSettings(), so people can edit them without code.\nNo errors.\nNo screenshot: "
        "nothing visible was rendered.");
    EXPECT_FALSE(report.isError);
    EXPECT_FALSE(report.imagePNG);

    // The same preview is now filled in, with size and sdk left unset, so both appear as a dash in
    // the meta line.
    preview.meta = WidgetMeta {};
    preview.meta->name = "Clock";
    preview.settings.push_back(SettingField("city", SettingField::Kind::Text, "City", JSONValue("Oslo")));
    preview.errors = { "first", "second" };
    preview.attemptedCommands = { "date", "curl -s x" };
    // The three bytes of "png" stand in for a picture; they must reach imagePNG unchanged.
    preview.image = PagePicture { "png", 1, 1 };
    report = MCPToolHost::previewReport("Intro.", preview, "export const render = () => <div/>;");
    EXPECT_TRUE(report.isError);
    // The setting's type and the lint lines are taken from the code that makes them, so this text
    // fixes their place in the report and not their wording.
    EXPECT_EQ(report.text,
        "Intro.\nmeta: name=Clock, size=\u2013, sdk=\u2013\nSettings: city ("
            + preview.settings[0].typeDescription()
            + ")\nErrors:\nfirst\n\nsecond\nShell commands it tried to run (blocked in previews; the user "
              "must "
              "approve them in add_to_desktop):\n  date\n  curl -s x\nTip: use useFetch(url, { as: \"json\" "
              "}) "
              "with meta.network instead of curl; it needs no shell approval.\n"
            + WidgetLint::heading + "\n" + WidgetLint::notes("export const render = () => <div/>;")[1]
            + "\nScreenshot attached (glass is approximated in previews).");
    EXPECT_EQ(report.imagePNG, (std::vector<std::uint8_t> { 'p', 'n', 'g' }));
}

TEST(MCPPreviewReport, NetworkNotes)
{
    struct Case {
        const char* name;
        std::vector<std::string> allowed;
        std::vector<std::string> hosts;
        std::vector<std::string> commands;
        std::vector<std::string> notes;
    };
    const std::string first = "useFetch hosts (previews don't load them; `export const preview = { fetch: "
                              "{…} }` supplies sample data): ";
    const std::string tip = "Tip: use useFetch(url, { as: \"json\" }) with meta.network instead of curl; it "
                            "needs no shell approval.";
    // "*.example.com" covers api.example.com and also example.com itself. "*" covers any real
    // host, but "a b" can't be part of a URL and is reported as undeclared even then. The curl tip
    // needs curl to be run with something after it, so "which curl" gives none.
    const Case cases[] = {
        { "nothing", {}, {}, {}, {} },
        { "one declared by *. and one not", { "*.example.com" }, { "api.example.com", "other.net" }, {},
            { first + "api.example.com, other.net",
                "Not in meta.network, so they'd be refused on the desktop: other.net. Add them: export const "
                "meta = { "
                "…, network: [\"other.net\"] }." } },
        { "the *. pattern's own host", { "*.example.com" }, { "example.com" }, {},
            { first + "example.com" } },
        { "every host", { "*" }, { "a.b", "c.d" }, {}, { first + "a.b, c.d" } },
        { "no meta: all undeclared", {}, { "a.b", "c.d" }, {},
            { first + "a.b, c.d",
                "Not in meta.network, so they'd be refused on the desktop: a.b, c.d. Add them: export const "
                "meta = { "
                "…, network: [\"a.b\", \"c.d\"] }." } },
        { "a host no URL is formed from", { "*" }, { "a b" }, {},
            { first + "a b",
                "Not in meta.network, so they'd be refused on the desktop: a b. Add them: export const meta "
                "= { …, "
                "network: [\"a b\"] }." } },
        { "curl with options", {}, {}, { "curl -s https://x" }, { tip } },
        { "a command ending in curl", {}, {}, { "which curl" }, {} },
    };
    for (const auto& c : cases) {
        WidgetPreview preview;
        // Rows without allowed hosts get no meta at all, not a meta with an empty list.
        if (!c.allowed.empty()) {
            preview.meta = WidgetMeta {};
            preview.meta->network = c.allowed;
        }
        preview.attemptedHosts = c.hosts;
        preview.attemptedCommands = c.commands;
        EXPECT_EQ(MCPToolHost::networkNotes(preview), c.notes) << c.name;
    }
}

TEST(MCPPreviewReport, ThePreviewToolRendersTheCopyAndKeepsTheSchemaOfCleanRenders)
{
    ToolHarness harness;
    auto id = harness.create("Clock", "export const render = () => <div/>;");
    harness.store->setSchema(
        { SettingField("city", SettingField::Kind::Text, "City", JSONValue("Oslo")) }, id);
    harness.store->setTheme(WidgetTheme::Midnight, id);
    // The saved value differs from the schema's default, Oslo, so the check for Rome below shows
    // that the render got the user's setting.
    ASSERT_TRUE(harness.applySettings(*harness.store, { { "city", JSONValue("Rome") } }, id));
    // Drops any renders recorded during the setup, so that index 0 is the one this call makes.
    harness.previews.renders.clear();
    harness.previews.answer.errors = { "boom" };
    auto result = harness.call("preview_widget", { { "id", id }, { "appearance", "dark" } });
    EXPECT_TRUE(result.isError);
    EXPECT_TRUE(result.text.starts_with("Preview of clock.\n")) << result.text;
    ASSERT_EQ(harness.previews.renders.size(), 1u);
    EXPECT_EQ(harness.previews.renders[0].appearance, PreviewAppearance::Dark);
    EXPECT_EQ(harness.previews.renders[0].theme, WidgetTheme::Midnight);
    EXPECT_EQ(harness.previews.renders[0].settings.at("city"), JSONValue("Rome"));
    // A render with errors leaves the known schema.
    EXPECT_EQ(harness.store->schemas().at(id).size(), 1u);

    // Now the render succeeds and its answer lists no settings, so the stored schema with "city"
    // is replaced by an empty one.
    harness.previews.answer.errors.clear();
    harness.call("preview_widget", { { "id", id }, { "appearance", "sepia" } });
    // "sepia" is no known appearance; the tool falls back to the app's own instead of failing.
    EXPECT_EQ(harness.previews.renders[1].appearance, PreviewAppearance::App);
    EXPECT_TRUE(harness.store->schemas().at(id).empty());
}
