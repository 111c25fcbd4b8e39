// Reading order of recognised pieces.
#include "System/TextRecognition.h"

#include <algorithm>
#include <cmath>

namespace zembrio {

namespace {

double middle(const TextRecognizer::Piece& piece)
{
    return piece.y + piece.height / 2;
}

bool blank(const std::string& text)
{
    return text.find_first_not_of(" \t") == std::string::npos;
}

} // namespace

bool TextRecognition::sameLine(const TextRecognizer::Piece& a, const TextRecognizer::Piece& b)
{
    return std::abs(middle(a) - middle(b)) < std::min(a.height, b.height) / 2;
}

std::string TextRecognition::join(std::vector<TextRecognizer::Piece> pieces)
{
    std::erase_if(pieces, [](const auto& piece) { return blank(piece.text); });
    // The order is not transitive (lines are near, not equal), which the library's sorts do not allow: a
    // guarded insertion sort keeps it stable and in bounds whatever the boxes are.
    auto before = [](const TextRecognizer::Piece& a, const TextRecognizer::Piece& b) {
        if (sameLine(a, b))
            return a.x < b.x;
        return middle(a) > middle(b);
    };
    for (std::size_t index = 1; index < pieces.size(); ++index) {
        std::size_t place = index;
        while (place > 0 && before(pieces[index], pieces[place - 1]))
            --place;
        std::rotate(pieces.begin() + place, pieces.begin() + index, pieces.begin() + index + 1);
    }
    std::string text;
    const TextRecognizer::Piece* reference = nullptr;
    for (const auto& piece : pieces) {
        if (reference)
            text += sameLine(piece, *reference) ? " " : "\n";
        text += piece.text;
        reference = &piece;
    }
    return text;
}

} // namespace zembrio
