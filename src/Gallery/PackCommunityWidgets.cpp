// The build's packer of the community collection: writes the zip of a folder's items with the project's own
// archive code, so that no zip tool is needed to build.
#include "Gallery/ZipArchive.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER ZIP\n", argv[0]);
        return 2;
    }
    if (auto packed = zembrio::ZipArchive::pack(argv[1], argv[2]); !packed) {
        std::fprintf(stderr, "%s\n", packed.error().c_str());
        return 1;
    }
    return 0;
}
