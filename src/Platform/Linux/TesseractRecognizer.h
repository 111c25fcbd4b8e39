// Text recognition with libtesseract and the English data: one engine, made on first use and kept, used by
// one recognition at a time on whichever worker thread calls.
#pragma once

#include "Platform/TextRecognizer.h"

#include <memory>
#include <mutex>

namespace tesseract {
class TessBaseAPI;
}

namespace zembrio {

class TesseractRecognizer final : public TextRecognizer {
public:
    // Larger stills are refused: a screen of 8K by 8K pixels is far beyond any drag.
    static constexpr int maximumSide = 8192;

    TesseractRecognizer();
    ~TesseractRecognizer() override;

    // The text lines Tesseract finds, their pixel boxes (y down) turned into normalised boxes with y up.
    std::vector<Piece> recognize(const PictureCoder::Picture&) override;

private:
    std::mutex m_lock;
    std::unique_ptr<tesseract::TessBaseAPI> m_engine;
    bool m_failed { false };
};

} // namespace zembrio
