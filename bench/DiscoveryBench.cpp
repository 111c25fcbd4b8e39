// Times widget discovery over a generated tree of 20,000 files in 2,000 folders against `find -L` walking
// the same tree with the same pruning, and prints the ratio.
#include "Widgets/WidgetDiscovery.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace zembrio;

namespace {

constexpr int folderCount = 2000;
constexpr int fileCount = 20000;
// The root has depth 0, so the deepest folder is at 6 and its files at 7, within the -maxdepth 9
// given to find.
constexpr int maximumDepth = 6;
constexpr int rounds = 5;

struct Folder {
    fs::path path;
    int depth;
};

// A reproducible tree: folders hang under random earlier folders; a few are ignored, hidden or ".widget"
// folders; files are JSX, legacy scripts and other files.
void makeTree(const fs::path& root)
{
    // The fixed seed and plain remainders, instead of library distributions, give the same draws
    // on each run.
    std::mt19937 random(20240601);
    std::vector<Folder> folders { { root, 0 } };
    const char* specialNames[] = { "node_modules", "lib", "src", ".git", ".cache" };
    // The list also holds the root, so the loop ends at 2001 entries, which is 2000 folders made.
    while (static_cast<int>(folders.size()) <= folderCount) {
        const auto& parent = folders[random() % folders.size()];
        if (parent.depth >= maximumDepth)
            continue;
        auto index = folders.size();
        std::string name;
        // Of 100 rolls, 0 to 4 pick a special name, 5 to 24 a ".widget" folder and the other 75 a
        // plain one.
        auto roll = random() % 100;
        if (roll < 5)
            name = specialNames[random() % std::size(specialNames)] + std::string();
        else if (roll < 25)
            name = "Widget " + std::to_string(index) + ".widget";
        else
            name = "folder_" + std::to_string(index);
        auto path = parent.path / name;
        // Special names carry no index and can repeat under one parent; such a draw is dropped
        // without counting.
        if (fs::exists(path))
            continue;
        fs::create_directory(path);
        // This may reallocate the vector and leave parent dangling, so its depth is read first and
        // parent is not used afterwards.
        folders.push_back({ path, parent.depth + 1 });
    }

    const char* extensions[]
        = { ".jsx", ".jsx", ".jsx", ".js", ".coffee", ".css", ".json", ".png", ".md", "" };
    for (int index = 0; index < fileCount; ++index) {
        // Indexes run from 1 to 2000, so no file lands directly in the root.
        const auto& folder = folders[1 + random() % folderCount];
        // The index keeps names distinct, so no file overwrites another and exactly 20000 exist.
        auto name = "file" + std::to_string(index) + extensions[random() % std::size(extensions)];
        std::ofstream(folder.path / name) << "export const render = () => null;\n";
    }
}

template <typename Work> double bestMilliseconds(Work work)
{
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        // Other work on the machine only adds time, so the smallest round is the least disturbed.
        best = std::min(best, elapsed.count());
    }
    return best;
}

} // namespace

int main()
{
    std::string pattern = (fs::temp_directory_path() / "zembrio-discovery-bench-XXXXXX").native();
    // mkdtemp replaces the X's in place, so root is taken from pattern only afterwards.
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path root = pattern;
    makeTree(root);

    std::size_t widgetCount = 0;
    auto scanTime
        = bestMilliseconds([&] { widgetCount = WidgetDiscovery::scan(root, Widget::Source::User).size(); });

    auto command = "find -L '" + root.native()
        + "' -maxdepth 9 \\( -name node_modules -o -name lib -o -name src -o -name '.*' \\) -prune -o -type "
          "f "
          "-print > /dev/null";
    int findStatus = 0;
    // The time includes starting a shell and find; the status kept is the last round's.
    auto findTime = bestMilliseconds([&] { findStatus = std::system(command.c_str()); });

    std::printf(
        "DiscoveryBench: %d files in %d folders, %zu widgets found\n", fileCount, folderCount, widgetCount);
    std::printf("  WidgetDiscovery::scan  %8.2f ms (best of %d)\n", scanTime, rounds);
    std::printf("  find -L                %8.2f ms (best of %d)%s\n", findTime, rounds,
        findStatus == 0 ? "" : " (find failed)");
    std::printf("  scan/find              %8.2f (target: at most 2x find)\n", scanTime / findTime);

    std::error_code error;
    fs::remove_all(root, error);
    return 0;
}
