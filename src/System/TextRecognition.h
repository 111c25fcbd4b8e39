// Joins recognised pieces of text into lines in reading order: top to bottom, and left to right in a line.
#pragma once

#include "Platform/TextRecognizer.h"

#include <string>
#include <vector>

namespace zembrio {

struct TextRecognition {
    // Drops pieces that are blank (spaces and tabs), orders the rest, groups them into rows (each piece
    // compared with the one before it: centres less than half the smaller height apart share a row), and
    // joins a row's texts with a space and the rows with "\n".
    static std::string join(std::vector<TextRecognizer::Piece>);
    // Whether two pieces lie on one line.
    static bool sameLine(const TextRecognizer::Piece&, const TextRecognizer::Piece&);
};

} // namespace zembrio
