// Reads the text in a still image of the screen, as pieces with their boxes. The Linux implementation is
// TesseractRecognizer (libtesseract with the English data); tests use a fake.
#pragma once

#include "Platform/PictureCoder.h"

#include <string>
#include <vector>

namespace zembrio {

class TextRecognizer {
public:
    // One recognised line of text. The box is in coordinates normalised to the image (0 to 1 on both axes)
    // with the origin at the lower left, so a larger y is higher in the image.
    struct Piece {
        double x { 0 };
        double y { 0 };
        double width { 0 };
        double height { 0 };
        std::string text;

        bool operator==(const Piece&) const = default;
    };

    virtual ~TextRecognizer() = default;

    // The pieces found, in the recogniser's order; none when there is no text or recognition failed. Blocks
    // for as long as recognition takes: called on a worker thread, one call at a time.
    virtual std::vector<Piece> recognize(const PictureCoder::Picture&) = 0;
};

} // namespace zembrio
