// The widget context menu on a real X server: a right click on a widget of the desktop page opens one GTK
// menu at the pointer with the rows of that copy, its stack rows stack the copy, step the stack and take it
// out again, and the menu is gone once it closed. Pictures of it open, light and dark, go to the shots
// folder.
#include "Desktop/MenuTrackingGate.h"
#include "DesktopXSupport.h"

#include <filesystem>

namespace zembrio::testing {
namespace {

using Lines = std::vector<std::string>;

// The visible context menu, or none.
GtkMenuShell* openMenu()
{
    GUniquePtr<GList> toplevels(gtk_window_list_toplevels());
    for (GList* item = toplevels.get(); item; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        if (!GTK_IS_WINDOW(window) || !gtk_widget_get_visible(window))
            continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(child)
            && !gtk_menu_get_attach_widget(GTK_MENU(child)))
            return GTK_MENU_SHELL(child);
    }
    return nullptr;
}

std::vector<GtkWidget*> rows(GtkMenuShell* menu)
{
    std::vector<GtkWidget*> items;
    GUniquePtr<GList> children(gtk_container_get_children(GTK_CONTAINER(menu)));
    for (GList* child = children.get(); child; child = child->next)
        items.push_back(GTK_WIDGET(child->data));
    return items;
}

// The menu's rows as the model tests write them: submenus indented, "✓ " for a tick, " (off)" when the row
// cannot be chosen, "—" for a separator.
void describe(GtkMenuShell* menu, const std::string& indent, Lines& lines)
{
    for (GtkWidget* item : rows(menu)) {
        if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
            lines.push_back(indent + "—");
            continue;
        }
        bool ticked
            = GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
        std::string line = indent + (ticked ? "✓ " : "") + gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
        if (submenu)
            line += " >";
        else if (!gtk_widget_get_sensitive(item))
            line += " (off)";
        lines.push_back(line);
        if (submenu)
            describe(GTK_MENU_SHELL(submenu), indent + "  ", lines);
    }
}

Lines describe(GtkMenuShell* menu)
{
    Lines lines;
    describe(menu, "", lines);
    return lines;
}

// A point of a menu row, in the row's coordinates, on the screen.
ScreenPoint onScreen(GtkWidget* item, int x, int y)
{
    GtkWidget* toplevel = gtk_widget_get_toplevel(item);
    int left = 0, top = 0;
    gtk_widget_translate_coordinates(item, toplevel, x, y, &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &left, &top);
    return { double(left + x), double(top + y) };
}

ScreenPoint middleOf(GtkWidget* item)
{
    return onScreen(
        item, gtk_widget_get_allocated_width(item) / 2, gtk_widget_get_allocated_height(item) / 2);
}

// Chooses the row at the path of titles with the pointer: over each submenu's row until the submenu opens,
// then a click on the last row.
bool choose(GtkMenuShell* menu, const Lines& path)
{
    for (std::size_t depth = 0; depth < path.size(); ++depth) {
        GtkWidget* found = nullptr;
        for (GtkWidget* item : rows(menu)) {
            if (GTK_IS_MENU_ITEM(item) && !GTK_IS_SEPARATOR_MENU_ITEM(item)
                && path[depth] == gtk_menu_item_get_label(GTK_MENU_ITEM(item)))
                found = item;
        }
        if (!found)
            return false;
        ScreenPoint at = middleOf(found);
        std::string move = "xdotool mousemove " + integer(at.x) + " " + integer(at.y);
        if (depth + 1 < path.size()) {
            GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(found));
            if (!submenu || std::system(move.c_str()) != 0)
                return false;
            if (!waitUntil([&] { return gtk_widget_get_mapped(submenu); }, std::chrono::seconds(10)))
                return false;
            menu = GTK_MENU_SHELL(submenu);
            continue;
        }
        if (std::system((move + " click 1").c_str()) != 0)
            return false;
    }
    return true;
}

// The dark variant of the desktop's theme (Adwaita honours it) for the next picture, or the light one again.
void useDarkVariant(bool dark)
{
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

std::filesystem::path shotsFolder()
{
    std::filesystem::path folder = ZEMBRIO_SHOTS_FOLDER;
    std::filesystem::create_directories(folder);
    return folder;
}

class WidgetMenuDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        x = std::make_unique<XConnection>();
        ASSERT_TRUE(x->display());
        ASSERT_TRUE(waitUntil([] { return x->hasCompositor(); })) << "no compositor";
        desktop = std::make_unique<TestDesktop>();
        std::filesystem::copy(std::filesystem::path(ZEMBRIO_DESKTOPX_FIXTURES) / "widgets", desktop->widgets,
            std::filesystem::copy_options::recursive);
        desktop->store.start();
        desktop->layer.start();
        ASSERT_TRUE(waitUntil([] { return controller().isReady() && controller().rects().size() == 2; }))
            << "the page never laid out both widgets";
    }
    static void TearDownTestSuite()
    {
        desktop.reset();
        x.reset();
    }

    static DesktopWindowController& controller() { return desktop->controller(); }

    // Right-clicks the middle of the copy's widget once the page shows it, and waits for the menu.
    static GtkMenuShell* rightClick(const std::string& copyID)
    {
        std::string script = "const e = document.getElementById(" + Json(copyID).dump()
            + "); if (!e || e.classList.contains('zw-unplaced')) return null;"
              " const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];";
        std::optional<Json> middle;
        waitUntil([&] {
            Result<Json> box = desktop->call(script);
            if (box && box->is_array() && box->size() == 2)
                middle = *box;
            return middle.has_value();
        });
        if (!middle)
            return nullptr;
        ScreenRect frame = controller().window().frame();
        std::string at = integer(frame.x + (*middle)[0].get<double>()) + " "
            + integer(frame.y + (*middle)[1].get<double>());
        if (std::system(("xdotool mousemove " + at + " click 3").c_str()) != 0)
            return nullptr;
        if (!waitUntil([] { return openMenu() != nullptr; }, std::chrono::seconds(20)))
            return nullptr;
        return openMenu();
    }

    static inline std::unique_ptr<XConnection> x;
    static inline std::unique_ptr<TestDesktop> desktop;
};

TEST_F(WidgetMenuDesktop, ARightClickOpensTheCopysMenuWhoseStackRowsActOnTheStore)
{
    // The desktop hears of every menu that opens, and of its closing.
    int begun = 0, ended = 0;
    auto beginning = desktop->notifications.addObserver(
        MenuTrackingGate::didBeginTrackingNotification, [&] { ++begun; });
    auto ending
        = desktop->notifications.addObserver(MenuTrackingGate::didEndTrackingNotification, [&] { ++ended; });
    GtkMenuShell* menu = rightClick("Bar-jsx");
    ASSERT_TRUE(menu) << "no menu opened";
    // The page saved the place it chose for the copy on this display, so its position can be reset.
    EXPECT_EQ(describe(menu),
        (Lines { "Bar (off)", "Edit Widget", "Change with AI", "Duplicate", "Refresh", "Reset Position",
            "Show On >", "  ✓ Main Display", "  All Displays", "Size >", "  75%", "  ✓ 100%", "  125%",
            "  150%", "  200%", "  —", "  Drag the corner of a widget to resize it (off)", "Stack >",
            "  Stack With (off)", "  Box", "Add to Menu Bar", "Show in Notch", "Keep on Top", "—",
            "Open Code", "Show in Files", "—", "Lock Widget Positions", "Widget Settings", "—",
            "Remove from Desktop" }));
    settle(std::chrono::milliseconds(500));
    run("import -window root " + (shotsFolder() / "widget-menu-light.png").string());

    // The menu opened where the click was: its first row starts just below and right of the pointer (the
    // theme's border and padding lie between).
    ScreenPoint pointer = desktop->platform.platform().pointer.location();
    ScreenPoint name = onScreen(rows(menu).front(), 0, 0);
    EXPECT_GE(name.x, pointer.x);
    EXPECT_LE(name.x, pointer.x + 16);
    EXPECT_GE(name.y, pointer.y);
    EXPECT_LE(name.y, pointer.y + 16);

    ASSERT_TRUE(choose(menu, { "Stack", "Box" }));
    ASSERT_TRUE(waitUntil([] { return desktop->store.stackInfo("Bar-jsx").has_value(); }));
    EXPECT_EQ(desktop->store.stackInfo("Bar-jsx")->members, (Lines { "Bar-jsx", "Box-jsx" }));
    EXPECT_TRUE(waitUntil([] { return openMenu() == nullptr; }, std::chrono::seconds(10)))
        << "the menu stayed";
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(ended, 1);

    // The stack shows one member at a time; its menu now steps the stack and takes the copy out again.
    ASSERT_TRUE(waitUntil([] { return controller().rects().size() == 1; }));
    std::string active = desktop->store.stackInfo("Bar-jsx")->active;
    useDarkVariant(true);
    menu = rightClick(active);
    ASSERT_TRUE(menu) << "no menu opened on the stack";
    Lines lines = describe(menu);
    Lines stack(std::find(lines.begin(), lines.end(), "Stack >") + 1,
        std::find(lines.begin(), lines.end(), "Add to Menu Bar"));
    EXPECT_EQ(stack,
        (Lines { "  Show Next", active == "Bar-jsx" ? "  ✓ Bar" : "  Bar",
            active == "Bar-jsx" ? "  Box" : "  ✓ Box", "  —", "  Remove from Stack" }));
    settle(std::chrono::milliseconds(500));
    run("import -window root " + (shotsFolder() / "widget-menu-dark.png").string());
    useDarkVariant(false);

    ASSERT_TRUE(choose(menu, { "Stack", "Show Next" }));
    EXPECT_TRUE(waitUntil([&] { return desktop->store.stackInfo("Bar-jsx")->active != active; }));
    EXPECT_TRUE(waitUntil([] { return openMenu() == nullptr; }, std::chrono::seconds(10)));

    active = desktop->store.stackInfo("Bar-jsx")->active;
    menu = rightClick(active);
    ASSERT_TRUE(menu) << "no menu opened on the stepped stack";
    ASSERT_TRUE(choose(menu, { "Stack", "Remove from Stack" }));
    EXPECT_TRUE(waitUntil([] { return !desktop->store.stackInfo("Bar-jsx").has_value(); }));
    EXPECT_TRUE(waitUntil([] { return controller().rects().size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return ended == 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(begun, 3);
}

} // namespace
} // namespace zembrio::testing
