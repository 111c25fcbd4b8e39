// The thumbnail cache over a real widget store and real files, with a renderer the test answers: keys,
// safe names, the queue of at most three renders, stale and late results, the failed set, the files kept
// per image id, and a folder widget's own preview.
#include "App/WidgetThumbnails.h"

#include "Platform/Testing/InlineWorkQueue.h"
#include "Widgets/WidgetStoreCopiesSupport.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;
namespace fs = std::filesystem;
using Appearance = WidgetThumbnails::Appearance;

namespace {

// A PNG header of the size; the cache reads no further.
std::string pngOf(int width, int height)
{
    // The length is given because the literal contains zero bytes, at the first of which a plain
    // string constructor would stop. It must be kept in step with the literal, as must the 5
    // below.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (int value : { width, height }) {
        // Width and height go in as four bytes each, highest first: 300 becomes 0, 0, 1, 44.
        for (int shift : { 24, 16, 8, 0 })
            png += static_cast<char>((value >> shift) & 0xff);
    }
    return png + std::string("\x08\x06\0\0\0", 5);
}

// Rendering never finishes by itself here: a request and its callback wait in held until the test
// answers. That lets a test change settings or ask again while renders are running.
class HeldRenderer final : public ThumbnailRenderer {
public:
    struct Held {
        ThumbnailRequest request;
        std::function<void(std::optional<std::string>)> done;
    };
    void render(ThumbnailRequest request, std::function<void(std::optional<std::string>)> done) override
    {
        held.push_back({ std::move(request), std::move(done) });
        // Unlike the size of held, this count does not go down when a render is answered, so it
        // tells how many were ever started.
        ++renders;
    }
    // Answers the oldest render still waiting.
    void answer(std::optional<std::string> png)
    {
        // The entry leaves the list before its callback runs, because the callback can free a slot
        // and start the next render, which appends to held. There must be a waiting render, as
        // front() on an empty vector is undefined.
        auto next = std::move(held.front());
        held.erase(held.begin());
        next.done(std::move(png));
    }
    std::vector<Held> held;
    int renders { 0 };
};

struct ThumbnailsHarness : CopiesHarness {
    ThumbnailsHarness()
    {
        writeWidget("Clock.jsx");
        writeWidget("Clock-b.jsx");
        writePrefs(R"({"widgets": {"Clock-jsx": {}, "Clock-jsx~2": {"copyOf": "Clock-jsx"}}})");
        make();
        thumbnails = std::make_unique<WidgetThumbnails>(
            WidgetThumbnailsServices { renderer, folder(), fileWork, queue });
    }
    fs::path folder() const { return widgetsFolder.parent_path() / "Thumbnails"; }
    // The widget's id is taken from the copy's id, so "Clock-jsx~2" finds the widget "Clock-jsx".
    WidgetCopy copy(const char* id) { return { widget(WidgetCopies::widgetID(id)), id }; }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        // With an error code, a folder that does not exist yet yields an empty list where the
        // other constructor would throw.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder(), error))
            names.push_back(entry.path().filename().string());
        // A directory is read in no fixed order, so the names are sorted to be comparable with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Makes the cache again, as after a restart.
    void restart()
    {
        // Pictures and failures held in memory go with the old object, while the folder and the
        // renderer's counts stay. A picture found afterwards without a new render must have come
        // from its file.
        thumbnails = std::make_unique<WidgetThumbnails>(
            WidgetThumbnailsServices { renderer, folder(), fileWork, queue });
    }

    // Runs the files' queue and hands its results back, until nothing is left.
    void settle()
    {
        // A result handed back can queue more file work, such as saving a picture, so both queues
        // are run in turn. The body runs at least once so that results already waiting are
        // delivered even when no file work is pending.
        do {
            fileWork.runPending();
            queue.advance(0);
        } while (fileWork.pendingCount() > 0);
    }
    // Asks, and lets the files' reads answer.
    void load(const WidgetCopy& copy, WidgetStore& store, Appearance appearance)
    {
        // Asking alone settles nothing: the look into the files runs on the work queue, and a
        // render starts only after that has answered.
        thumbnails->load(copy, store, appearance);
        settle();
    }
    void loadTheme(WidgetTheme theme, const WidgetCopy& copy, WidgetStore& store, Appearance appearance)
    {
        thumbnails->loadTheme(theme, copy, store, appearance);
        settle();
    }
    void answer(std::optional<std::string> png)
    {
        // The callback leads to file work too, so the saved file can be checked only after
        // settling.
        renderer.answer(std::move(png));
        settle();
    }

    HeldRenderer renderer;
    InlineWorkQueue fileWork;
    // Declared last and so destroyed first, while the renderer and the work queue it was given
    // still exist.
    std::unique_ptr<WidgetThumbnails> thumbnails;
};

bool isKey(const std::string& key)
{
    auto hex = key.substr(0, 16);
    // The start is capped at the key's length because substr throws when it lies beyond the end. A
    // short key then fails the length check instead of ending the test with an exception.
    auto rest = key.substr(std::min<std::size_t>(16, key.size()));
    return hex.size() == 16 && hex.find_first_not_of("0123456789abcdef") == std::string::npos
        && (rest == "-light" || rest == "-dark");
}

} // namespace

TEST(WidgetThumbnails, KeyTextsAndSafeNames)
{
    struct TimeCase {
        double time;
        const char* text;
    };
    // A whole number keeps its ".0" and a large one is not written with an exponent. The text is
    // part of the key, so another format would give existing pictures new keys.
    for (const auto& test : { TimeCase { 0, "0.0" }, TimeCase { 1.5, "1.5" },
             TimeCase { 1700000000, "1700000000.0" }, TimeCase { 1700000000.123456, "1700000000.123456" } })
        EXPECT_EQ(WidgetThumbnails::timeText(test.time), test.text);
    EXPECT_EQ(WidgetThumbnails::keyText("/w/Clock.jsx", 0, R"({"a":1})", WidgetTheme::Neon),
        R"(/w/Clock.jsx|0.0|{"a":1}|neon)");

    struct SafeCase {
        const char* id;
        const char* safe;
    };
    // Letters, digits, "-" and "_" stay and other characters become one "_" each, so the "/../" in
    // "a/../b c" turns into four. The "ü" is kept whole although it is two bytes in UTF-8, while a
    // byte that is not valid UTF-8 is replaced.
    for (const auto& test : { SafeCase { "clock-jsx~2", "clock-jsx_2" },
             SafeCase { "clock-jsx~2|theme|neon", "clock-jsx_2_theme_neon" },
             SafeCase { "Wetter_Zürich-jsx", "Wetter_Zürich-jsx" }, SafeCase { "a/../b c", "a____b_c" },
             SafeCase { "bad\xff", "bad_" } })
        EXPECT_EQ(WidgetThumbnails::safe(test.id), test.safe) << test.id;
    // An empty widget is enough, since the image id is built from the copy's id and the theme.
    EXPECT_EQ(WidgetThumbnails::themeImageID({ {}, "clock-jsx" }, WidgetTheme::Neon), "clock-jsx|theme|neon");
}

TEST(WidgetThumbnails, TheKeyFollowsWhatEntersIt)
{
    ThumbnailsHarness harness;
    auto& store = *harness.store;
    auto copy = harness.copy("Clock-jsx");
    auto base = WidgetThumbnails::token(copy, store, Appearance::Light);
    EXPECT_TRUE(isKey(base)) << base;
    EXPECT_EQ(WidgetThumbnails::token(copy, store, Appearance::Light), base) << "the same each time";

    auto dark = WidgetThumbnails::token(copy, store, Appearance::Dark);
    EXPECT_TRUE(dark.ends_with("-dark"));
    EXPECT_EQ(dark.substr(0, 16), base.substr(0, 16)) << "the appearance is only the suffix";

    // Asking for the theme the copy already has must give the plain key, so the theme enters both
    // keys in the same way.
    EXPECT_EQ(WidgetThumbnails::themeToken(store.theme(copy.id), copy, store, Appearance::Light), base)
        << "the Desktop card and its theme's card share one key";
    EXPECT_NE(WidgetThumbnails::themeToken(WidgetTheme::Neon, copy, store, Appearance::Light), base);
    EXPECT_EQ(WidgetThumbnails::token(harness.copy("Clock-jsx~2"), store, Appearance::Light), base)
        << "the key names no copy: two copies with the same file, settings and theme share it";

    store.setColor("accent", "#ff0000", copy.id);
    EXPECT_EQ(WidgetThumbnails::token(copy, store, Appearance::Light), base) << "colours do not enter it";
    // From here the changes pile up, so each new key is compared with the one just before it.
    // Comparing with the first key would not show that the latest change counted.
    store.setTheme(WidgetTheme::Paper, copy.id);
    auto themed = WidgetThumbnails::token(copy, store, Appearance::Light);
    EXPECT_NE(themed, base);
    store.setSetting("city", JSONValue("Oslo"), copy.id);
    auto set = WidgetThumbnails::token(copy, store, Appearance::Light);
    EXPECT_NE(set, themed);
    // Neither a rescan nor a new copy follows, so the key has to pick up the file's time when it
    // is made. The time moves backwards, which shows that any difference counts, not just a newer
    // file.
    fs::last_write_time(
        harness.widgetsFolder / "Clock.jsx", fs::file_time_type::clock::now() - std::chrono::hours(5));
    EXPECT_NE(WidgetThumbnails::token(copy, store, Appearance::Light), set) << "the file's time enters it";
}

TEST(WidgetThumbnails, ARenderIsAskedForOncePerKeyAndKeptInItsFile)
{
    ThumbnailsHarness harness;
    harness.writePrefs(R"({"widgets": {"Clock-jsx": {"settings": {"token": "@keychain"}}}})");
    // The prefs changed after the harness built its store, so a new one is made. The cache needs
    // no rebuilding because it is handed the store with each request.
    auto& store = harness.make();
    auto copy = harness.copy("Clock-jsx");
    // The schema marks the setting as a secret. The prefs hold "@keychain" for it, and the request
    // below must carry an empty string instead.
    store.setSchema(
        { SettingField("token", SettingField::Kind::Secret, "Token", JSONValue("")) }, "Clock-jsx");
    harness.load(copy, store, Appearance::Dark);
    harness.load(copy, store, Appearance::Dark);
    ASSERT_EQ(harness.renderer.renders, 1) << "the second request with the same key does nothing";
    // This refers into the held list and is valid only until the next answer removes the entry.
    const auto& request = harness.renderer.held.front().request;
    EXPECT_EQ(request.entry, "Clock.jsx");
    EXPECT_EQ(request.root, store.root(copy.widget));
    EXPECT_EQ(request.widgetsFolder, store.folder());
    EXPECT_EQ(request.theme, store.theme(copy.id));
    EXPECT_EQ(request.settle, 1.2);
    EXPECT_EQ(request.appearance, Appearance::Dark);
    EXPECT_EQ(request.settings.at("token"), JSONValue("")) << "no secret reaches a thumbnail";
    EXPECT_EQ(harness.thumbnails->image(copy.id), nullptr);

    harness.answer(pngOf(300, 200));
    ASSERT_NE(harness.thumbnails->image(copy.id), nullptr);
    // The size comes from the header bytes the test made, which ties the picture to this answer.
    EXPECT_EQ(harness.thumbnails->image(copy.id)->width, 300);
    auto key = WidgetThumbnails::token(copy, store, Appearance::Dark);
    EXPECT_EQ(harness.files(), (std::vector<std::string> { "Clock-jsx-" + key + ".png" }));

    harness.restart();
    harness.load(copy, store, Appearance::Dark);
    EXPECT_EQ(harness.renderer.renders, 1) << "read from its file after a restart";
    ASSERT_NE(harness.thumbnails->image(copy.id), nullptr);
    EXPECT_EQ(harness.thumbnails->image(copy.id)->height, 200);

    harness.loadTheme(WidgetTheme::Neon, copy, store, Appearance::Dark);
    ASSERT_EQ(harness.renderer.renders, 2) << "a theme preview is a picture of its own";
    // A theme preview waits 0.45 where the copy's own thumbnail waits 1.2.
    EXPECT_EQ(harness.renderer.held.front().request.settle, 0.45);
    EXPECT_EQ(harness.renderer.held.front().request.theme, WidgetTheme::Neon);
    harness.answer(pngOf(10, 10));
    EXPECT_NE(harness.thumbnails->themedImage("Clock-jsx|theme|neon"), nullptr);
    EXPECT_EQ(harness.thumbnails->image(copy.id)->width, 300) << "the thumbnail stays";
}

TEST(WidgetThumbnails, AtMostThreeRenderInRequestOrderAndStaleJobsAreDropped)
{
    ThumbnailsHarness harness;
    auto& store = *harness.store;
    auto copy = harness.copy("Clock-jsx");
    std::vector<WidgetTheme> themes { WidgetTheme::Neon, WidgetTheme::Paper, WidgetTheme::Solid,
        WidgetTheme::Clear, WidgetTheme::Midnight };
    // The first three take the render slots; clear and midnight wait. Nothing has been answered
    // yet, so held stays in request order.
    for (WidgetTheme theme : themes)
        harness.loadTheme(theme, copy, store, Appearance::Light);
    EXPECT_EQ(harness.thumbnails->active(), 3);
    EXPECT_EQ(harness.thumbnails->queued(), 2u);
    ASSERT_EQ(harness.renderer.held.size(), 3u);
    EXPECT_EQ(harness.renderer.held[2].request.theme, WidgetTheme::Solid);

    // The settings change while three run and two wait; the views ask again for neon, paper and clear. The
    // old pictures of the running neon and paper jobs are thrown away, the waiting clear job is dropped
    // when it comes up, and the new keys' jobs render after midnight.
    store.setSetting("city", JSONValue("Oslo"), copy.id);
    for (WidgetTheme theme : { WidgetTheme::Neon, WidgetTheme::Paper, WidgetTheme::Clear })
        harness.loadTheme(theme, copy, store, Appearance::Light);
    // The old neon picture arrives under a key that has been replaced and is dropped. Its slot
    // passes over the outdated clear job and goes to midnight.
    harness.answer(pngOf(1, 1));
    EXPECT_EQ(harness.thumbnails->themedImage("Clock-jsx|theme|neon"), nullptr)
        << "a late picture is not kept";
    // The slot of the old paper job goes to the new neon job, leaving new paper and new clear as
    // the two waiting.
    harness.answer(std::nullopt);
    EXPECT_FALSE(harness.thumbnails->failed("Clock-jsx|theme|paper")) << "nor a late failure";
    EXPECT_EQ(harness.thumbnails->active(), 3);
    EXPECT_EQ(harness.thumbnails->queued(), 2u);
    ASSERT_EQ(harness.renderer.held.size(), 3u);
    EXPECT_EQ(harness.renderer.held[0].request.theme, WidgetTheme::Solid);
    // Midnight still renders although the settings changed, because no later request replaced its
    // key. A job is outdated by a newer request for the same image, not by the change itself.
    EXPECT_EQ(harness.renderer.held[1].request.theme, WidgetTheme::Midnight);
    EXPECT_EQ(harness.renderer.held[2].request.theme, WidgetTheme::Neon);
    EXPECT_EQ(harness.renderer.renders, 5) << "the old clear job never rendered";
    EXPECT_TRUE(harness.files().empty());
}

TEST(WidgetThumbnails, AFailureIsKeptUntilTheKeyChanges)
{
    ThumbnailsHarness harness;
    auto& store = *harness.store;
    auto copy = harness.copy("Clock-jsx");
    std::vector<std::string> told;
    auto connection = harness.thumbnails->changed.connect([&](const std::string& id) { told.push_back(id); });
    harness.load(copy, store, Appearance::Light);
    harness.answer(std::nullopt);
    EXPECT_TRUE(harness.thumbnails->failed(copy.id));
    // Exactly one signal has come, so asking for the picture did not send one; the failure did.
    EXPECT_EQ(told, (std::vector<std::string> { copy.id }));
    harness.load(copy, store, Appearance::Light);
    EXPECT_EQ(harness.renderer.renders, 1) << "not retried for the same key";
    // The other appearance makes a new key. The failure is cleared on asking, before the new
    // render is answered.
    harness.load(copy, store, Appearance::Dark);
    EXPECT_FALSE(harness.thumbnails->failed(copy.id)) << "a new key clears it";
    EXPECT_EQ(harness.renderer.renders, 2);
    harness.answer(pngOf(4, 4));
    EXPECT_FALSE(harness.thumbnails->failed(copy.id));
    EXPECT_NE(harness.thumbnails->image(copy.id), nullptr);
}

TEST(WidgetThumbnails, SavingKeepsOneFilePerImageID)
{
    ThumbnailsHarness harness;
    auto& store = *harness.store;
    auto a = harness.copy("Clock-jsx");
    // Clock-b-jsx starts with "Clock-", as "Clock-jsx" starts with "Clock-".
    auto ab = harness.copy("Clock-b-jsx");
    // One render is waiting at a time, so the answer belongs to the load just made. Calling this
    // for a picture already on file would leave nothing to answer.
    auto write = [&](const WidgetCopy& copy, Appearance appearance) {
        harness.load(copy, store, appearance);
        harness.answer(pngOf(2, 2));
    };
    // The longer id is saved first, so its file is already there to be deleted by mistake when
    // "Clock-jsx" clears out its older pictures.
    write(ab, Appearance::Light);
    write(a, Appearance::Light);
    auto lightKey = WidgetThumbnails::token(a, store, Appearance::Light);
    auto darkKey = WidgetThumbnails::token(a, store, Appearance::Dark);
    auto abKey = WidgetThumbnails::token(ab, store, Appearance::Light);
    EXPECT_EQ(harness.files(),
        (std::vector<std::string> { "Clock-b-jsx-" + abKey + ".png", "Clock-jsx-" + lightKey + ".png" }));
    write(a, Appearance::Dark);
    EXPECT_EQ(harness.files(),
        (std::vector<std::string> { "Clock-b-jsx-" + abKey + ".png", "Clock-jsx-" + darkKey + ".png" }))
        << "the dark picture replaces the light file; the other id's file stays";

    // Four renders are expected: one for the other widget, then light, dark and light again for
    // this one. The dark file left in the folder does not serve the light key.
    harness.restart();
    harness.load(a, store, Appearance::Light);
    EXPECT_EQ(harness.renderer.renders, 4) << "so the light one is rendered again";
}

TEST(WidgetThumbnails, AFolderWidgetsOwnPreviewIsItsThumbnail)
{
    ThumbnailsHarness harness;
    fs::create_directories(harness.widgetsFolder / "Weather.widget");
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before the rescan.
    std::ofstream(harness.widgetsFolder / "Weather.widget" / "index.jsx") << "export default () => null;\n";
    std::ofstream(harness.widgetsFolder / "Weather.widget" / "preview.png", std::ios::binary)
        << pngOf(64, 32);
    // The folder was made after the store, which learns of the new widget through this rescan.
    harness.store->rescan();
    std::optional<Widget> widget;
    for (const Widget& found : harness.store->widgets()) {
        if (found.relativePath == "Weather.widget/index.jsx")
            widget = found;
    }
    ASSERT_TRUE(widget);
    WidgetCopy copy { *widget, widget->id };
    // One preview serves both appearances, so the second load must not fall back to a render.
    for (auto appearance : { Appearance::Light, Appearance::Dark }) {
        harness.load(copy, *harness.store, appearance);
        ASSERT_NE(harness.thumbnails->image(copy.id), nullptr);
        EXPECT_EQ(harness.thumbnails->image(copy.id)->width, 64);
    }
    EXPECT_EQ(harness.renderer.renders, 0);
    // The widget's own picture is used in place and not copied into the cache folder.
    EXPECT_TRUE(harness.files().empty());
    harness.loadTheme(WidgetTheme::Neon, copy, *harness.store, Appearance::Light);
    EXPECT_EQ(harness.renderer.renders, 1) << "theme previews are rendered as usual";
}
