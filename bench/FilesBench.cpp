// Times the files source listing a folder of 10,000 files, from the action to its answer in the page's JSON
// form, against `ls -l --time-style=+%s` of the same folder in the same run, and prints the ratio (the target
// is at most 2).
#include "Platform/Testing/FakeSourcePlatform.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "System/FilesProvider.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zembrio;

namespace {

constexpr int fileCount = 10000;
constexpr int rounds = 7;

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One run of ls over the folder, its whole output read; the number of lines, or -1.
long runLs(const fs::path& folder)
{
    std::string command = "ls -l --time-style=+%s '" + folder.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    long lines = 0;
    char buffer[65536];
    while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
        lines += std::count(buffer, buffer + count, '\n');
    return pclose(pipe) == 0 ? lines : -1;
}

} // namespace

int main()
{
    std::string pattern = (fs::temp_directory_path() / "zembrio-files-bench-XXXXXX").native();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path folder = pattern;
    for (int number = 0; number < fileCount; ++number) {
        char name[64];
        std::snprintf(name, sizeof name, "file %05d.%s", number, number % 3 ? "txt" : "pdf");
        std::ofstream(folder / name) << std::string(static_cast<std::size_t>(number % 97), 'x');
    }

    VirtualMainQueue queue;
    FakeSourcePlatform platform(queue);
    FilesProvider files({ queue, platform.workspace, platform.work.makeSerial("zembrio-files") });
    const Json arguments { { "path", folder.string() }, { "limit", FilesProvider::maximumLimit } };

    double source = 1e300;
    double reference = 1e300;
    std::int64_t total = 0;
    long lsLines = 0;
    // Alternating, so both see the same warm caches.
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        std::string text;
        files.perform("list", arguments, {}, [&](SystemProvider::ActionResult result) {
            if (result) {
                total = result.value().at("total").get<std::int64_t>();
                text = compactJson(result.value());
            }
        });
        platform.work.queue->runPending();
        queue.runPending();
        source = std::min(source, milliseconds(start));

        start = Clock::now();
        lsLines = runLs(folder);
        reference = std::min(reference, milliseconds(start));
    }
    fs::remove_all(folder);

    if (total != fileCount || lsLines != fileCount + 1) {
        std::fprintf(stderr, "listed %lld files and ls %ld lines, expected %d\n",
            static_cast<long long>(total), lsLines, fileCount);
        return 1;
    }
    std::printf("files source, %d files: %.1f ms (best of %d)\n", fileCount, source, rounds);
    std::printf("ls -l --time-style=+%%s: %.1f ms\n", reference);
    std::printf("ratio: %.2f (target: at most 2)\n", source / reference);
    return 0;
}
