// The GTK screens' tests run on the private headless X server of with-display.sh, with GTK set up once.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "The screens' tests need a display.\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
