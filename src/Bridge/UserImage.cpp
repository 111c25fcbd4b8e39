// Reading a picture: extension tables first, then the resolved path's checks in the order that keeps a file
// from being read when it may not be served, then pass-through, direct or re-encoded bytes.
#include "Bridge/UserImage.h"

#include "Support/FileDescriptor.h"
#include "Support/PlatformTexts.h"
#include "Support/Text.h"
#include "System/FolderListing.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace zembrio {

namespace {

namespace fs = std::filesystem;

// One table row: an extension as extensionOf gives it, in lower case without the dot, and the
// content type sent with bytes of that kind.
struct Type {
    std::string_view extension;
    std::string_view mime;
};

// Kinds that are never decoded, so the byte cap applies to them but the limit on their sides does
// not.
constexpr std::array<Type, 3> passThrough { {
    { "gif", "image/gif" },
    { "webp", "image/webp" },
    { "svg", "image/svg+xml" },
} };
// Kinds that go out as stored only while both sides are known and within largestSide; otherwise
// read() re-encodes them.
constexpr std::array<Type, 3> direct { {
    { "png", "image/png" },
    { "jpg", "image/jpeg" },
    { "jpeg", "image/jpeg" },
} };
// No content types here: these always leave as JPEG or PNG, and the encoder chosen in read()
// decides which.
constexpr std::array<std::string_view, 6> reencoded { "heic", "heif", "tif", "tiff", "bmp", "avif" };

template <std::size_t count>
std::optional<std::string_view> typeFor(const std::array<Type, count>& table, const std::string& extension)
{
    for (const Type& type : table) {
        if (type.extension == extension)
            return type.mime;
    }
    return std::nullopt;
}

// The path extension in lower case, without its dot; empty when there is none.
std::string extensionOf(std::string_view path)
{
    // Only the last ending counts: "trip.tar.GIF" gives "gif", while "photo." and a bare ".png"
    // give an empty text, which no table holds.
    std::string extension = fs::path(path).extension().native();
    if (!extension.empty())
        extension.erase(0, 1);
    return lowercased(extension);
}

// Sorts an errno value into the failures the user is told apart; anything but a refusal or an
// absent file counts as Unreadable.
UserImage::Failure failureFor(int error)
{
    if (error == EACCES || error == EPERM)
        return UserImage::Failure::NoAccess;
    if (error == ENOENT)
        return UserImage::Failure::Missing;
    return UserImage::Failure::Unreadable;
}

// The whole file, or the failure its read error stands for.
Result<std::string, UserImage::Failure> bytesOf(const fs::path& file)
{
    // O_CLOEXEC keeps the descriptor from leaking into a program the process starts while the read
    // is running.
    FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (descriptor.get() < 0)
        return failure(failureFor(errno));
    std::string bytes;
    char buffer[64 * 1024];
    while (true) {
        ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
        // Zero is the end of the file, so an empty file gives empty bytes and not a failure.
        if (count == 0)
            return bytes;
        if (count < 0) {
            // A signal interrupted the call before any byte arrived; trying again loses nothing.
            if (errno == EINTR)
                continue;
            return failure(failureFor(errno));
        }
        // A read may return less than the buffer holds, so only the bytes counted are appended.
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace

int UserImage::status(Failure failure)
{
    switch (failure) {
    case Failure::NotAPicture:
        return 415;
    case Failure::TooLarge:
        return 413;
    case Failure::Missing:
        return 404;
    case Failure::NoAccess:
        return 403;
    case Failure::Unreadable:
        return 422;
    }
    // Reached only for a value outside the enumeration. The switch has no default, which lets a
    // compiler warn when a new failure is left out.
    return 422;
}

std::string UserImage::message(Failure failure)
{
    switch (failure) {
    case Failure::NotAPicture:
        return "That isn't a picture Zembrio can show.";
    case Failure::TooLarge:
        return "That picture is over 80 MB.";
    case Failure::Missing:
        return "The picture isn't there any more.";
    case Failure::NoAccess:
        return std::string(
            platformText("macOS didn't let Zembrio read it. Allow it in System Settings › Privacy "
                         "& Security › Files and Folders (or Full Disk Access)."));
    case Failure::Unreadable:
        return "Zembrio couldn't read that picture.";
    }
    return {};
}

UserImage::UserImage(PictureCoder& coder)
    : m_coder(coder)
{
}

// Judges by the name alone and opens nothing, so a true answer does not promise that the bytes can
// be decoded.
bool UserImage::isImage(std::string_view path)
{
    std::string extension = extensionOf(path);
    return typeFor(passThrough, extension) || typeFor(direct, extension)
        || std::find(reencoded.begin(), reencoded.end(), extension) != reencoded.end();
}

Result<UserImage::Loaded, UserImage::Failure> UserImage::read(std::string_view path) const
{
    std::string extension = extensionOf(path);
    fs::path file = FolderListing::resolve(path);
    // Comes before the existence check and the read, so another kind of file gives NotAPicture
    // whether or not it exists, and its content is never loaded.
    if (!isImage(file.native()))
        return failure(Failure::NotAPicture);
    std::error_code error;
    if (!fs::exists(file, error))
        return failure(Failure::Missing);
    // Checked before loading, so that a huge file never fills memory. If the size can't be told,
    // the cap is passed over and the read below settles the outcome.
    std::uintmax_t size = fs::file_size(file, error);
    if (!error && size > sizeCap)
        return failure(Failure::TooLarge);

    Result<std::string, Failure> bytes = bytesOf(file);
    if (!bytes)
        return failure(bytes.error());
    // Must come before the coder is used: JPEG or PNG output would lose a GIF's animation and an
    // SVG's scalable shapes.
    if (std::optional<std::string_view> mime = typeFor(passThrough, extension))
        return Loaded { std::move(bytes).value(), std::string(*mime) };

    PictureCoder::Size pixels = m_coder.pixelSize(bytes.value()).value_or(PictureCoder::Size {});
    std::optional<std::string_view> directMime = typeFor(direct, extension);
    // A 2400 × 1600 JPEG goes out untouched, a 2401 × 1600 one is decoded and shrunk. Without a
    // usable size the picture also goes to the decoder, which then decides whether it is readable.
    if (directMime && pixels.width > 0 && pixels.height > 0
        && std::max(pixels.width, pixels.height) <= largestSide)
        return Loaded { std::move(bytes).value(), std::string(*directMime) };

    std::optional<PictureCoder::Picture> picture = m_coder.decode(bytes.value(), largestSide);
    if (!picture)
        return failure(Failure::Unreadable);
    // JPEG can't hold transparency, so the alpha channel picks the format and the file's own kind
    // doesn't: an oversized PNG without alpha leaves as JPEG. The content type returned below has
    // to follow the same test.
    std::optional<std::string> encoded
        = picture->hasAlpha ? m_coder.encodePNG(*picture) : m_coder.encodeJPEG(*picture, jpegQuality);
    if (!encoded)
        return failure(Failure::Unreadable);
    return Loaded { std::move(*encoded), picture->hasAlpha ? "image/png" : "image/jpeg" };
}

} // namespace zembrio
