// Pictures from the user's disk for "zembrio://app/userimage?path=…": what counts as a picture, the size
// cap, read failures as a status with a sentence, and pictures handed over as stored or re-encoded to at
// most 2400 pixels a side.
#pragma once

#include "Platform/PictureCoder.h"
#include "Support/Result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zembrio {

class UserImage {
public:
    // The bytes handed to the page and their content type.
    struct Loaded {
        std::string data;
        std::string mime;

        bool operator==(const Loaded&) const = default;
    };

    enum class Failure { NotAPicture, TooLarge, Missing, NoAccess, Unreadable };
    // The HTTP status of a failure: 415, 413, 404, 403, 422.
    static int status(Failure);
    // The sentence for the user, sent as the body of the answer.
    static std::string message(Failure);

    static constexpr std::uintmax_t sizeCap = 83'886'080; // a file of exactly this size is still read
    static constexpr int largestSide = 2400;
    static constexpr double jpegQuality = 0.9;

    // The coder must outlive the reader; reads may run on any thread at once.
    explicit UserImage(PictureCoder&);

    // Whether the path's extension, lower-cased, is one of the twelve picture extensions.
    static bool isImage(std::string_view path);

    // The picture at the path as a widget wrote it (resolved like a files path). GIF, WebP and SVG are
    // handed over as stored; PNG and JPEG as stored up to 2400 pixels a side; everything larger, and every
    // HEIC, HEIF, TIFF, BMP and AVIF, re-encoded with its orientation applied at most 2400 pixels on its
    // longer side, as JPEG at quality 0.9 when it has no alpha channel, else as PNG. A picture the
    // system refuses to read is `noAccess`. Reads the file and nothing else; safe on any thread.
    Result<Loaded, Failure> read(std::string_view path) const;

private:
    PictureCoder& m_coder;
};

} // namespace zembrio
