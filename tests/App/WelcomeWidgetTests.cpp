// WelcomeWidget: written once into a folder made for it, never over anything already at its path.
#include "App/WelcomeWidget.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// The source is written before each test, while the target folder is only named, not created. It
// lies two levels down, so install() has to make both "support" and "widgets". The text has
// accented letters, so a change of encoding on the way would show.
class WelcomeWidgetTest : public ::testing::Test {
protected:
    WelcomeWidgetTest() { writeText(source, text); }

    TemporaryFolder temporary;
    fs::path source = temporary.path() / "Welcome.jsx";
    fs::path folder = temporary.path() / "support" / "widgets";
    std::string text = "// Welcome to Zembrio!\nexport const render = () => \"Hi, \u00e9l\u00e8ve\";";
};

TEST_F(WelcomeWidgetTest, MakesTheFolderAndWritesTheWidgetAsShipped)
{
    WelcomeWidget::install(folder, source);
    EXPECT_EQ(contentsOf(folder / "Welcome.jsx"), text);
    // The whole listing is compared, so a leftover temporary file would fail the test.
    EXPECT_EQ(temporary.names(folder), (std::set<std::string> { "Welcome.jsx" }));
}

TEST_F(WelcomeWidgetTest, AnythingAtThePathStays)
{
    fs::create_directories(folder);
    writeText(folder / "Welcome.jsx", "// edited by me\n");
    WelcomeWidget::install(folder, source);
    EXPECT_EQ(contentsOf(folder / "Welcome.jsx"), "// edited by me\n");

    fs::remove(folder / "Welcome.jsx");
    fs::create_directory(folder / "Welcome.jsx");
    WelcomeWidget::install(folder, source);
    EXPECT_TRUE(fs::is_directory(folder / "Welcome.jsx"));

    fs::remove(folder / "Welcome.jsx");
    // A link to nothing is the hard case: fs::exists() follows links and answers false here, so a
    // check made with it would take the path as free, and a write could create nowhere.jsx through
    // the link.
    fs::create_symlink(temporary.path() / "nowhere.jsx", folder / "Welcome.jsx");
    WelcomeWidget::install(folder, source);
    EXPECT_TRUE(fs::is_symlink(folder / "Welcome.jsx"));
    EXPECT_FALSE(fs::exists(temporary.path() / "nowhere.jsx"));
}

TEST_F(WelcomeWidgetTest, FolderThatCannotBeMadeIsLeftAloneSilently)
{
    // A regular file holds the name of the parent folder, so creating "support/widgets" has to
    // fail.
    writeText(temporary.path() / "support", "a file where the support folder should be");
    LogCapture log;
    WelcomeWidget::install(folder, source);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(WelcomeWidgetTest, MissingSourceIsLoggedAndWritesNothing)
{
    LogCapture log;
    // Unlike a folder that cannot be made, a missing source is logged, in one line with its full
    // path.
    WelcomeWidget::install(folder, temporary.path() / "absent.jsx");
    EXPECT_FALSE(fs::exists(folder / "Welcome.jsx"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
        "[Zembrio] the welcome widget is missing: " + (temporary.path() / "absent.jsx").string());
}

} // namespace
} // namespace zembrio::testing
