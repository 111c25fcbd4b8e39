// Tesseract's page layout and line recognition over a still, line by line.
#include "Platform/Linux/TesseractRecognizer.h"

#include "Support/Log.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace zembrio {

TesseractRecognizer::TesseractRecognizer() = default;
TesseractRecognizer::~TesseractRecognizer()
{
    if (m_engine)
        m_engine->End();
}

std::vector<TextRecognizer::Piece> TesseractRecognizer::recognize(const PictureCoder::Picture& picture)
{
    int channels = picture.hasAlpha ? 4 : 3;
    if (picture.width <= 0 || picture.height <= 0 || picture.width > maximumSide
        || picture.height > maximumSide
        || picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height * channels)
        return {};

    std::lock_guard lock(m_lock);
    // One thread: Tesseract's parallel loops spin while they wait, and a still of a dragged area is read
    // about three times faster without them, more so on a busy machine.
    omp_set_num_threads(1);
    if (!m_engine && !m_failed) {
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        // The data Debian installs, in the library's own folder; the engine reads only what it needs.
        if (engine->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY)) {
            logLine("text recognition has no English data");
            m_failed = true;
            return {};
        }
        m_engine = std::move(engine);
    }
    if (!m_engine)
        return {};

    m_engine->SetPageSegMode(tesseract::PSM_AUTO);
    m_engine->SetImage(
        picture.pixels.data(), picture.width, picture.height, channels, picture.width * channels);
    // Screens show about 96 pixels to the inch; without it the engine guesses and says so.
    m_engine->SetSourceResolution(96);
    std::vector<Piece> pieces;
    if (m_engine->Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> line(m_engine->GetIterator());
        auto level = tesseract::RIL_TEXTLINE;
        if (line) {
            do {
                std::unique_ptr<char[]> text(line->GetUTF8Text(level));
                int left = 0, top = 0, right = 0, bottom = 0;
                if (!text || !line->BoundingBox(level, &left, &top, &right, &bottom))
                    continue;
                std::string lineText(text.get());
                while (!lineText.empty() && (lineText.back() == '\n' || lineText.back() == '\r'))
                    lineText.pop_back();
                double width = picture.width;
                double height = picture.height;
                pieces.push_back({ left / width, 1 - bottom / height, (right - left) / width,
                    (bottom - top) / height, std::move(lineText) });
            } while (line->Next(level));
        }
    }
    m_engine->Clear();
    return pieces;
}

} // namespace zembrio
