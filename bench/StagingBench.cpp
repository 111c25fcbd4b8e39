// Times staging a 5 MB widget zip of 500 files (unpacked in process with libarchive, its widget root found,
// moved and scanned) against Debian's `unzip -q` of the same zip into a temporary folder, and prints the
// ratio.
#include "Gallery/WidgetImport.h"
#include "Gallery/ZipArchive.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zembrio;

namespace {

constexpr int fileCount = 500;
constexpr std::size_t fileSize = 10 * 1024;
constexpr int rounds = 7;

// A widget folder of 500 files in 20 folders: 10 KB each of barely compressible bytes, so that the zip is
// about 5 MB; one index.jsx at the top.
void makeWidget(const fs::path& root)
{
    fs::path widget = root / "Bench.widget";
    fs::create_directories(widget);
    std::ofstream(widget / "index.jsx") << "export const render = () => null;\n";
    std::mt19937 random(20261227);
    for (int index = 1; index < fileCount; ++index) {
        fs::path folder = widget / ("part" + std::to_string(index % 20));
        fs::create_directories(folder);
        std::string bytes(fileSize, '\0');
        for (auto& byte : bytes)
            byte = static_cast<char>(random() % 200 + 32);
        std::ofstream(folder / ("file" + std::to_string(index) + ".dat"), std::ios::binary) << bytes;
    }
}

template <typename Work> double medianMilliseconds(Work work)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        times.push_back(elapsed.count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    std::string pattern = (fs::temp_directory_path() / "zembrio-staging-bench-XXXXXX").native();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path root = pattern;
    makeWidget(root / "source");
    fs::path zip = root / "bench.zip";
    if (auto packed = ZipArchive::pack(root / "source", zip); !packed) {
        std::fprintf(stderr, "%s\n", packed.error().c_str());
        return 1;
    }

    bool staged = true;
    auto stageTime = medianMilliseconds([&] {
        auto widget = WidgetImport::stageZip(zip, "bench");
        staged = staged && widget && widget->entry == "index.jsx";
        if (widget)
            WidgetImport::discard(*widget);
    });

    int unzipStatus = 0;
    fs::path target = root / "unzipped";
    auto command = "unzip -q -o '" + zip.native() + "' -d '" + target.native() + "'";
    auto unzipTime = medianMilliseconds([&] {
        fs::remove_all(target);
        unzipStatus = std::system(command.c_str());
    });

    std::printf("StagingBench: a %.1f MB zip of %d files\n", static_cast<double>(fs::file_size(zip)) / 1e6,
        fileCount);
    std::printf(
        "  WidgetImport::stageZip %8.2f ms (median of %d)%s\n", stageTime, rounds, staged ? "" : " (failed)");
    std::printf("  unzip -q               %8.2f ms (median of %d)%s\n", unzipTime, rounds,
        unzipStatus == 0 ? "" : " (unzip failed)");
    std::printf("  stage/unzip            %8.2f (target: at most 1.5x unzip)\n", stageTime / unzipTime);

    std::error_code error;
    fs::remove_all(root, error);
    return 0;
}
