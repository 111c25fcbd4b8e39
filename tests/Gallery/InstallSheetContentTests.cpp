// What the install sheet shows for each state of a pending import, and its meta, settings, command and host
// lines.
#include "Gallery/InstallSheetContent.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

using Content = InstallSheetContent;

// The five values fill root, folder name, entry file, shell flag and source by position, so
// swapping two string fields of StagedWidget would still compile and mix them up. The title
// "clock" expected below is the folder name "clock.widget" without its extension.
StagedWidget staged(bool usesShell = false)
{
    return StagedWidget { "/tmp/zembrio-import-X", "clock.widget", "index.jsx", usesShell,
        "export default 1" };
}

WidgetPreview withImage()
{
    WidgetPreview preview;
    preview.image = PagePicture { "png", 10, 10 };
    return preview;
}

// The errors are laid over a preview that already has a picture, so the cases built from this
// expect an error box together with PreviewArea::Image: errors don't hide the picture.
WidgetPreview withErrors(std::vector<std::string> errors)
{
    WidgetPreview preview = withImage();
    preview.errors = std::move(errors);
    return preview;
}

TEST(InstallSheetContentTest, EachStateOfTheImportHasItsTitlePreviewBoxesAndButton)
{
    // errorBox holds the whole expected box, while shellBox says just whether one is shown. What a
    // shell box contains is tested further down.
    struct Case {
        const char* state;
        Pending pending;
        std::string title;
        Content::PreviewArea area;
        std::optional<Content::ErrorBox> errorBox;
        bool shellBox;
        std::string primary;
        bool enabled;
    };
    // The button is enabled once a staged widget has a preview, even one with errors or without a
    // picture. Preview errors change its text to "Add Anyway", but a failed install on its own
    // keeps "Add to Desktop". When both are present, the box lists the preview errors and leaves
    // the failure out. The box text joins its messages with a blank line, so "boom" and "bang"
    // give "boom\n\nbang", and its last value is false while nothing is staged.
    const Case cases[] = {
        { "downloading", Pending {}, "Getting widget", Content::PreviewArea::Warning, std::nullopt, false,
            "Add to Desktop", false },
        { "failed before staging", Pending { .failure = "The file isn't text or a zip." }, "Widget",
            Content::PreviewArea::Warning,
            Content::ErrorBox { { "The file isn't text or a zip." }, "The file isn't text or a zip.", false },
            false, "Add to Desktop", false },
        { "rendering", Pending { .staged = staged(true) }, "clock", Content::PreviewArea::Rendering,
            std::nullopt, true, "Add to Desktop", false },
        { "rendered", Pending { .staged = staged(), .preview = withImage() }, "clock",
            Content::PreviewArea::Image, std::nullopt, false, "Add to Desktop", true },
        { "rendered without a picture", Pending { .staged = staged(), .preview = WidgetPreview {} }, "clock",
            Content::PreviewArea::Warning, std::nullopt, false, "Add to Desktop", true },
        { "rendered with errors", Pending { .staged = staged(), .preview = withErrors({ "boom", "bang" }) },
            "clock", Content::PreviewArea::Image,
            Content::ErrorBox { { "boom", "bang" }, "boom\n\nbang", true }, false, "Add Anyway", true },
        { "adding failed",
            Pending { .staged = staged(), .preview = withImage(), .failure = "Couldn't move." }, "clock",
            Content::PreviewArea::Image, Content::ErrorBox { { "Couldn't move." }, "Couldn't move.", true },
            false, "Add to Desktop", true },
        { "adding failed with preview errors",
            Pending { .staged = staged(), .preview = withErrors({ "boom" }), .failure = "Couldn't move." },
            "clock", Content::PreviewArea::Image, Content::ErrorBox { { "boom" }, "boom", true }, false,
            "Add Anyway", true },
    };
    for (const auto& each : cases) {
        auto content = Content::of(each.pending);
        EXPECT_EQ(content.title, each.title) << each.state;
        EXPECT_EQ(content.previewArea, each.area) << each.state;
        EXPECT_EQ(content.errorBox, each.errorBox) << each.state;
        EXPECT_EQ(content.shellBox.has_value(), each.shellBox) << each.state;
        EXPECT_EQ(content.primaryTitle, each.primary) << each.state;
        EXPECT_EQ(content.primaryEnabled, each.enabled) << each.state;
        // None of the rows sets meta on its preview, so there is no network list to take hosts
        // from.
        EXPECT_FALSE(content.hosts) << each.state;
    }
    // This is the same import as the "rendered" row, where the button is enabled; the second
    // argument alone turns it off.
    EXPECT_FALSE(Content::of(Pending { .staged = staged(), .preview = withImage() }, true).primaryEnabled)
        << "the button waits for an install under way";
}

TEST(InstallSheetContentTest, TheMetaGivesTheDescriptionDetailsAndSettingsLines)
{
    struct Case {
        std::optional<std::string> author;
        std::optional<std::string> version;
        std::optional<std::string> size;
        std::optional<std::string> details;
    };
    // An absent part takes its separator with it, so version "2" alone gives "v2" with no stray
    // dot. With all three absent the line is nullopt rather than an empty string. Words in the
    // size are capitalised, while "320×180" has no letters to change.
    const Case cases[] = {
        { "Ann", "1.2", "medium", "by Ann \u00b7 v1.2 \u00b7 Medium" },
        { std::nullopt, "2", std::nullopt, "v2" },
        { std::nullopt, std::nullopt, "extra large", "Extra Large" },
        { std::nullopt, std::nullopt, "320\u00d7180", "320\u00d7180" },
        { std::nullopt, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& each : cases) {
        WidgetPreview preview;
        // meta needs a value before its fields can be assigned through the arrow.
        preview.meta = WidgetMeta {};
        preview.meta->author = each.author;
        preview.meta->version = each.version;
        preview.meta->size = each.size;
        auto content = Content::of(Pending { .staged = staged(), .preview = preview });
        EXPECT_EQ(content.details, each.details);
        EXPECT_FALSE(content.description);
        EXPECT_FALSE(content.settingsLine);
    }

    WidgetPreview preview;
    preview.meta = WidgetMeta {};
    preview.meta->description = "Shows the time.";
    // The settings line is built from the labels "City" and "Units" in the order given here, not
    // from the keys "city" and "units".
    preview.settings = { SettingField("city", SettingField::Kind::Text, "City", JSONValue(std::string())),
        SettingField("units", SettingField::Kind::Text, "Units", JSONValue(std::string())) };
    auto content = Content::of(Pending { .staged = staged(), .preview = preview });
    EXPECT_EQ(content.description, "Shows the time.");
    EXPECT_EQ(content.settingsLine, "You can change: City, Units");
}

TEST(InstallSheetContentTest, CommandsAndHostsAreCutToTheirFirstFewAndHostsAreWorded)
{
    WidgetPreview preview;
    // Both lists are one longer than what is shown: of five commands four remain, and of seven
    // hosts six, with "*" worded as "any website".
    preview.attemptedCommands = { "a", "b", "c", "d", "e" };
    preview.meta = WidgetMeta {};
    preview.meta->network = { "*", "api.example.com", "3", "4", "5", "6", "seventh" };
    auto content = Content::of(Pending { .staged = staged(), .preview = preview });
    // staged() leaves the shell flag false, so the box appears here purely because commands were
    // attempted during the preview.
    ASSERT_TRUE(content.shellBox);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(content.shellBox->commands, (std::vector<std::string> { "a", "b", "c", "d" }));
    EXPECT_FALSE(content.shellBox->note);
    EXPECT_EQ(content.hosts, "any website, api.example.com, 3, 4, 5, 6");

    // With no attempted commands, a true shell flag still brings up the box, now with a note in
    // place of the list. With the flag false as well, there is no box at all.
    preview.attemptedCommands.clear();
    auto unused = Content::of(Pending { .staged = staged(true), .preview = preview });
    ASSERT_TRUE(unused.shellBox);
    EXPECT_TRUE(unused.shellBox->commands.empty());
    EXPECT_EQ(unused.shellBox->note, "It uses shell commands, but didn't run any while previewing.");
    EXPECT_FALSE(Content::of(Pending { .staged = staged(false), .preview = preview }).shellBox);
}

TEST(InstallSheetContentTest, CapitalisesEachWord)
{
    EXPECT_EQ(Content::capitalisedWords("small"), "Small");
    // Later letters of a word are lowered, and the double space survives, so the words can't
    // simply be split and joined again with single spaces.
    EXPECT_EQ(Content::capitalisedWords("extra LARGE  wide"), "Extra Large  Wide");
    EXPECT_EQ(Content::capitalisedWords("élan"), "Élan");
    // Byte 0xff never occurs in valid UTF-8; it must pass through unchanged while the "a" before
    // it is still capitalised. The literal is split before "b" because b is a hex digit and would
    // be read as part of the escape. The length 3 counts a, 0xff and b.
    EXPECT_EQ(Content::capitalisedWords(std::string("a\xff"
                                                    "b",
                  3)),
        "A\xff"
        "b");
    EXPECT_EQ(Content::capitalisedWords(""), "");
}

} // namespace
} // namespace zembrio::testing
