// The page host tests' entry point: GTK is set up on the test display before any test runs.
#include "Platform/Linux/WebKitDesktopSurface.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char** argv)
{
    zembrio::prepareWidgetPagePainting();
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "No display: run the page host tests through tests/PageHost/with-display.sh\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
