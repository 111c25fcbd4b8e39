// The installed apps through GIO, over desktop files of a private data folder.
#include "UI/GioAppCatalog.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

TEST(GioAppCatalog, ListsTheShownDesktopAppsByIdAndFindsEachByExactId)
{
    // GIO reads the data folders once per process, on first use; no other test here asks it for apps.
    TemporaryFolder folder;
    auto applications = folder.path() / "share" / "applications";
    std::filesystem::create_directories(applications);
    writeText(applications / "org.example.Notes.desktop",
        "[Desktop Entry]\nType=Application\nName=Notes\nExec=true\nIcon=accessories-text-editor\n");
    writeText(applications / "org.example.Agenda.desktop",
        "[Desktop Entry]\nType=Application\nName=Agenda\nExec=true\n");
    writeText(applications / "hidden.desktop",
        "[Desktop Entry]\nType=Application\nName=Hidden\nExec=true\nNoDisplay=true\n");
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", (folder.path() / "home").string());
    environment.set("XDG_DATA_DIRS", (folder.path() / "share").string());

    GioAppCatalog catalog;
    auto apps = catalog.apps();
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0], (InstalledApp { "org.example.Agenda.desktop", "Agenda", "" }));
    EXPECT_EQ(apps[1].id, "org.example.Notes.desktop");
    EXPECT_EQ(apps[1].icon, "accessories-text-editor");
    EXPECT_EQ(catalog.app("hidden.desktop")->name, "Hidden");
    for (std::string_view unknown :
        { "", "org.example.Notes", "../share/applications/org.example.Notes.desktop",
            "/usr/share/applications/org.example.Notes.desktop" })
        EXPECT_FALSE(catalog.app(unknown)) << unknown;
    EXPECT_FALSE(catalog.app(std::string(100000, 'x')));
}
