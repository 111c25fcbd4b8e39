// Times recognising the text of a 1280 × 400 still (eight lines of dark text on white), as text capture does
// with its kept Tesseract engine, against the `tesseract` command on the same picture as a PNG in the same
// run, and prints the ratio (the target is at most 1). The first recognition, which loads the engine, is
// shown apart.
#include "Platform/Linux/PixbufPictureCoder.h"
#include "Platform/Linux/TesseractRecognizer.h"
#include "Platform/TextPictures.h"
#include "System/TextRecognition.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zembrio;

namespace {

constexpr int rounds = 7;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Eight lines of dark text on white, as a user's selection over a page of text would hold.
PictureCoder::Picture textPicture(int width, int height)
{
    return textpictures::textPicture(width, height,
        { "Text capture reads what the user drags over,", "line by line and left to right,",
            "and puts it on the clipboard at once.", "The quick brown fox jumps over the lazy dog.",
            "Pack my box with five dozen liquor jugs.", "Sphinx of black quartz, judge my vow.",
            "How vexingly quick daft zebras jump!", "0123456789 and a few more words." },
        28);
}

// One run of the command over the file, its whole output read; the text, or nothing when it failed.
// With one thread when told, as text capture reads.
std::optional<std::string> runTesseract(const std::filesystem::path& file, bool oneThread = false)
{
    std::string command = std::string(oneThread ? "OMP_THREAD_LIMIT=1 " : "") + "tesseract '" + file.string()
        + "' stdout 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, count);
    if (pclose(pipe) != 0)
        return std::nullopt;
    return text;
}

} // namespace

int main()
{
    PictureCoder::Picture picture = textPicture(1280, 400);
    PixbufPictureCoder coder;
    auto png = coder.encodePNG(picture);
    if (!png) {
        std::fprintf(stderr, "could not encode the picture\n");
        return 1;
    }
    auto file = std::filesystem::temp_directory_path()
        / ("zembrio-recognition-bench-" + std::to_string(getpid()) + ".png");
    std::ofstream(file, std::ios::binary) << *png;

    TesseractRecognizer recognizer;
    auto start = Clock::now();
    std::string first = TextRecognition::join(recognizer.recognize(picture));
    double cold = milliseconds(start);

    std::vector<double> ours;
    std::vector<double> command;
    std::vector<double> oneThreadCommand;
    std::string commandText;
    for (int round = 0; round < rounds; ++round) {
        start = Clock::now();
        std::string text = TextRecognition::join(recognizer.recognize(picture));
        ours.push_back(milliseconds(start));
        start = Clock::now();
        auto output = runTesseract(file);
        command.push_back(milliseconds(start));
        if (!output) {
            std::fprintf(stderr, "the tesseract command failed\n");
            std::filesystem::remove(file);
            return 1;
        }
        commandText = *output;
        start = Clock::now();
        if (!runTesseract(file, true)) {
            std::fprintf(stderr, "the tesseract command failed\n");
            std::filesystem::remove(file);
            return 1;
        }
        oneThreadCommand.push_back(milliseconds(start));
    }
    std::filesystem::remove(file);

    std::size_t lines = std::count(first.begin(), first.end(), '\n') + (first.empty() ? 0 : 1);
    std::printf("recognised %zu lines; first line: %s\n", lines, first.substr(0, first.find('\n')).c_str());
    std::printf("the command's first line: %s\n", commandText.substr(0, commandText.find('\n')).c_str());
    std::printf("first recognition, loading the engine: %.1f ms\n", cold);
    double ourMedian = median(ours);
    double commandMedian = median(command);
    std::printf(
        "text capture: %.1f ms median of %d; tesseract command: %.1f ms; ratio %.2f (target at most 1)\n",
        ourMedian, rounds, commandMedian, ourMedian / commandMedian);
    std::printf("the command on one thread (OMP_THREAD_LIMIT=1): %.1f ms; ratio %.2f\n",
        median(oneThreadCommand), ourMedian / median(oneThreadCommand));
    return 0;
}
