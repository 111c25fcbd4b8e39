// The desktop integration tests' entry point: GTK is set up on the private desktop before any test runs.
#include "Platform/Linux/WebKitDesktopSurface.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char** argv)
{
    zembrio::prepareWidgetPagePainting();
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "No display: run the desktop tests through tests/DesktopX/with-desktop.sh\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
