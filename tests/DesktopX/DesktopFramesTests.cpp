// What the desktop shows from one frame to the next, read back from the screen: translucent cards (the
// welcome widget's among them) show one even colour, a card whose text changes shows none of its old text, a
// card that shrinks and a card that is dragged leave the desktop's own colour where they no longer are. Run
// under each compositor.
#include "DesktopXSupport.h"

#include <memory>
#include <sstream>

namespace zembrio::testing {
namespace {

// Every card is this colour over the desktop.
constexpr unsigned long cardColour = 0x14141E;
constexpr double cardOpacity = 0.45;

// Widgets that read their state from a file, so the test changes it the way a command's output changes.
struct Widget {
    const char* name;
    const char* top;
    const char* firstState;
    const char* style; // besides the card's colour
    const char* content;
};
const Widget widgetsShown[] = {
    { "Text", "160", "WWWWW",
        "color: \"white\", font: \"bold 56px sans-serif\", lineHeight: \"100px\", width: 480, height: 100, "
        "paddingLeft: 20, boxSizing: \"border-box\", whiteSpace: \"nowrap\", overflow: \"hidden\"",
        "{state}" },
    { "Shrink", "300", "600", "width: Number(state) || 600, height: 80", "" },
    { "Drag", "420", "", "width: 120, height: 80", "" },
};

std::string source(const Widget& widget, const std::filesystem::path& state)
{
    return "export const command = \"cat '" + state.string() + "'\";\n"
        + "export const refreshFrequency = 200;\n" + "export const className = `top: " + widget.top
        + "px; left: 80px;`;\n" + "export const render = ({ output }) => {\n"
        + "  const state = (output || \"\").trim();\n"
        + "  return <div style={{ background: \"rgba(20, 20, 30, 0.45)\", " + widget.style + " }}>"
        + widget.content + "</div>;\n};\n";
}

// The card's colour over a desktop of the colour given.
unsigned long over(unsigned long desktop)
{
    unsigned long blended = 0;
    for (int shift : { 0, 8, 16 }) {
        double front = double((cardColour >> shift) & 0xFF);
        double back = double((desktop >> shift) & 0xFF);
        blended |= static_cast<unsigned long>(std::lround(cardOpacity * front + (1 - cardOpacity) * back))
            << shift;
    }
    return blended;
}

struct Area {
    int x, y, width, height;
};

// The pixels of the area that are not the colour (the first few, for the message); empty when all are.
std::string strayPixels(const XConnection& x, const Area& area, unsigned long colour)
{
    std::vector<unsigned long> pixels = x.pixels(area.x, area.y, area.width, area.height);
    if (pixels.empty())
        return "the area is not on the screen";
    std::ostringstream stray;
    int count = 0;
    for (int row = 0; row < area.height; ++row) {
        for (int column = 0; column < area.width; ++column) {
            unsigned long pixel = pixels[static_cast<std::size_t>(row * area.width + column)];
            if (distance(pixel, colour) <= 12)
                continue;
            if (++count <= 5) {
                stray << std::hex << "0x" << pixel << std::dec << " at " << area.x + column << ","
                      << area.y + row << "; ";
            }
        }
    }
    if (!count)
        return {};
    stray << count << " of " << pixels.size() << " pixels are not 0x" << std::hex << colour;
    return stray.str();
}

bool anyNear(const XConnection& x, const Area& area, unsigned long colour)
{
    for (unsigned long pixel : x.pixels(area.x, area.y, area.width, area.height)) {
        if (distance(pixel, colour) < 60)
            return true;
    }
    return false;
}

class DesktopFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        x = std::make_unique<XConnection>();
        ASSERT_TRUE(x->display());
        ASSERT_TRUE(waitUntil([] { return x->hasCompositor(); })) << "no compositor";
        // The pointer is in the screen's pictures: it waits in a corner that no card reaches.
        run("xdotool mousemove 1270 790");
        desktopColour = x->pixel(900, 700);

        desktop = std::make_unique<TestDesktop>();
        for (const Widget& widget : widgetsShown) {
            std::filesystem::path state = desktop->folder.path() / (std::string(widget.name) + ".state");
            writeText(state, widget.firstState);
            writeText(desktop->widgets / (std::string(widget.name) + ".jsx"), source(widget, state));
        }
        // The card a new user sees first.
        std::filesystem::copy_file(ZEMBRIO_WELCOME_WIDGET, desktop->widgets / "Welcome.jsx");
        desktop->store.start();
        desktop->layer.start();
        ASSERT_EQ(desktop->layer.controllers().size(), 1u);
        ASSERT_TRUE(waitUntil([] { return desktop->controller().isReady() && cardAt(420).width > 0; }))
            << "the page never laid out the cards";
    }
    static void TearDownTestSuite()
    {
        desktop.reset();
        x.reset();
    }

    // The card whose top is at the height given on the screen (below the window's own top).
    static ScreenRect cardAt(double top)
    {
        double windowTop = desktop->controller().window().frame().y;
        for (const ScreenRect& rect : desktop->widgetRects()) {
            if (std::fabs(rect.y - windowTop - top) < 2)
                return rect;
        }
        return {};
    }
    static std::filesystem::path stateOf(const char* name)
    {
        return desktop->folder.path() / (std::string(name) + ".state");
    }
    // The card's inside, a few pixels in from its rounded edges.
    static Area inside(const ScreenRect& rect, int from = 0, int to = -1)
    {
        int left = int(std::ceil(rect.x)) + 3 + from;
        int right = to < 0 ? int(std::floor(rect.maxX())) - 3 : int(std::ceil(rect.x)) + to;
        return { left, int(std::ceil(rect.y)) + 3, right - left, int(std::floor(rect.height)) - 6 };
    }
    static bool pageShows(const std::string& text)
    {
        Result<Json> answer = desktop->call("return document.body.innerText;");
        return answer && answer->is_string() && answer->get<std::string>().find(text) != std::string::npos;
    }

    static inline std::unique_ptr<XConnection> x;
    static inline std::unique_ptr<TestDesktop> desktop;
    static inline unsigned long desktopColour { 0 };
};

TEST_F(DesktopFrames, ACardShowsOneEvenColourFromItsFirstFrame)
{
    // The cards are drawn empty first and again with their text: beside the text they are the card's colour.
    ASSERT_TRUE(waitUntil([] { return pageShows("WWWWW") && cardAt(40).width > 0; }));
    ScreenRect text = cardAt(160);
    ScreenRect welcome = cardAt(40);
    Area welcomePadding { int(welcome.x) + 5, int(welcome.y) + 16, 14, int(welcome.height) - 32 };
    for (const Area& beside : { inside(text, 0, 17), inside(text, 440), welcomePadding }) {
        std::string stray;
        EXPECT_TRUE(waitUntil([&] { return (stray = strayPixels(*x, beside, over(desktopColour))).empty(); },
            std::chrono::seconds(20)))
            << stray;
    }
    std::string stray;
    EXPECT_TRUE(
        waitUntil([&] { return (stray = strayPixels(*x, inside(cardAt(420)), over(desktopColour))).empty(); },
            std::chrono::seconds(20)))
        << stray;
}

TEST_F(DesktopFrames, ACardThatChangesShowsOnlyItsNewFrame)
{
    struct Change {
        const char* widget;
        const char* before;
        const char* after;
        double top;
        // Where the card showed something before: after the change it shows the card, or the desktop.
        int from, to;
        bool stillCard;
    };
    const Change changes[] = {
        { "Text", "WWWWW", "I", 160, 90, 460, true },
        { "Shrink", "600", "200", 300, 210, 590, false },
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.widget);
        ScreenRect before = cardAt(change.top);
        Area changed = inside(before, change.from, change.to);
        if (change.stillCard) {
            // The old text is on the screen before it changes.
            ASSERT_TRUE(waitUntil([&] { return anyNear(*x, changed, 0xFFFFFF); }, std::chrono::seconds(20)));
        }
        writeText(stateOf(change.widget), change.after);
        ASSERT_TRUE(waitUntil(
            [&] { return change.stillCard ? !pageShows(change.before) : cardAt(change.top).width < 300; }));
        unsigned long expected = change.stillCard ? over(desktopColour) : desktopColour;
        std::string stray;
        EXPECT_TRUE(waitUntil(
            [&] { return (stray = strayPixels(*x, changed, expected)).empty(); }, std::chrono::seconds(20)))
            << stray;
        // What is left of the card is still the card's colour.
        EXPECT_TRUE(
            strayPixels(*x, inside(cardAt(change.top), 0, change.stillCard ? 20 : 190), over(desktopColour))
                .empty());
    }
}

TEST_F(DesktopFrames, ADraggedCardLeavesTheDesktopAlongItsPath)
{
    ASSERT_TRUE(desktop->controller().dragEnabled());
    ScreenRect start = cardAt(420);
    ASSERT_GT(start.width, 0);
    ScreenPoint grip { start.x + start.width / 2, start.y + start.height / 2 };
    run("xdotool mousemove " + integer(grip.x) + " " + integer(grip.y) + " mousedown 1");
    constexpr int steps = 10;
    for (int step = 1; step <= steps; ++step) {
        run("xdotool mousemove " + integer(grip.x + 40 * step) + " " + integer(grip.y + 12 * step));
        settle(std::chrono::milliseconds(60));
    }
    run("xdotool mouseup 1 mousemove 1270 790");

    ScreenRect end;
    ASSERT_TRUE(waitUntil([&] {
        for (const ScreenRect& rect : desktop->widgetRects()) {
            if (std::fabs(rect.x - start.x - 40 * steps) < 25
                && std::fabs(rect.y - start.y - 12 * steps) < 25)
                end = rect;
        }
        return end.width > 0;
    })) << "the card never moved";

    // The card shows at its new place, and the desktop everywhere it passed.
    std::string stray;
    EXPECT_TRUE(waitUntil([&] { return (stray = strayPixels(*x, inside(end), over(desktopColour))).empty(); },
        std::chrono::seconds(20)))
        << stray;
    // The path's bounding box but for the card's new place: the strip left of it and the one above it.
    Area left { int(start.x), int(start.y), int(end.x - start.x), int(end.maxY() - start.y) };
    Area above { int(end.x), int(start.y), int(end.width), int(end.y - start.y) };
    for (const Area& passed : { left, above }) {
        if (passed.width <= 0 || passed.height <= 0)
            continue;
        EXPECT_TRUE(waitUntil([&] { return (stray = strayPixels(*x, passed, desktopColour)).empty(); },
            std::chrono::seconds(20)))
            << stray;
    }
}

// The page is drawn only as far as its widgets reach; a card moved past that shows all the way, while it
// moves and where it lands.
TEST_F(DesktopFrames, ACardDraggedPastTheDrawnPartShowsAllTheWay)
{
    // The card that the drag before left elsewhere: the one of the drag card's size.
    auto dragCard = [] {
        for (const ScreenRect& rect : desktop->widgetRects()) {
            if (std::fabs(rect.width - 120) < 2 && std::fabs(rect.height - 80) < 2)
                return rect;
        }
        return ScreenRect {};
    };
    ScreenRect start = dragCard();
    ASSERT_GT(start.width, 0);
    ScreenPoint grip { start.x + start.width / 2, start.y + start.height / 2 };
    ScreenPoint target { 1280 - start.width, 800 - start.height };
    run("xdotool mousemove " + integer(grip.x) + " " + integer(grip.y) + " mousedown 1");
    constexpr int steps = 8;
    for (int step = 1; step <= steps; ++step) {
        run("xdotool mousemove " + integer(grip.x + (target.x - grip.x) * step / steps) + " "
            + integer(grip.y + (target.y - grip.y) * step / steps));
        settle(std::chrono::milliseconds(60));
    }
    // Held at the far corner: the card shows there before it is dropped (left of the resize handle that the
    // pointer over it brings up).
    ScreenRect held { target.x - start.width / 2, target.y - start.height / 2, start.width, start.height };
    std::string stray;
    EXPECT_TRUE(
        waitUntil([&] { return (stray = strayPixels(*x, inside(held, 0, 90), over(desktopColour))).empty(); },
            std::chrono::seconds(20)))
        << "while held: " << stray;
    run("xdotool mouseup 1 mousemove 1270 790");

    ScreenRect end;
    ASSERT_TRUE(waitUntil([&] { return (end = dragCard()).x > 1000; })) << "the card never moved";
    EXPECT_TRUE(waitUntil([&] { return (stray = strayPixels(*x, inside(end), over(desktopColour))).empty(); },
        std::chrono::seconds(20)))
        << "dropped: " << stray;
}

} // namespace
} // namespace zembrio::testing
