// The average colour of a screen's desktop picture as "#rrggbb", the tint of the wallpaper theme.
#include "Widgets/WallpaperColor.h"

#include "Support/Json.h"
#include "UI/ColorHex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sys/stat.h>

namespace zembrio {

namespace {

// Large enough for the picture's tone, small enough that even a huge picture costs little to decode.
constexpr int thumbnailSize = 24;
constexpr double saturationBoost = 1.3;

// The colour the thumbnail leaves in one zeroed premultiplied pixel when it is drawn into it: the mean of its
// pixels with each channel weighted by the pixel's alpha, read back without undoing the premultiplication.
RGBColor meanColor(const PictureReader::Bitmap& bitmap)
{
    std::uint64_t sums[3] {};
    std::size_t count = bitmap.pixels.size() / 4;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* pixel = &bitmap.pixels[i * 4];
        for (int channel = 0; channel < 3; ++channel)
            sums[channel] += static_cast<std::uint64_t>(pixel[channel]) * pixel[3];
    }
    auto component = [&](int channel) {
        // Mean of the premultiplied bytes, rounded to a byte as the one pixel stores it.
        double byte = std::round(static_cast<double>(sums[channel]) / 255.0 / static_cast<double>(count));
        return byte / 255.0;
    };
    return { component(0), component(1), component(2), 1 };
}

// Seconds since 1970 of the file's last change as decimal text, or "0" when they cannot be read.
std::string modificationSeconds(const std::filesystem::path& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return "0";
    double seconds
        = static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
    return shortestDecimal(seconds);
}

} // namespace

WallpaperColor::WallpaperColor(PictureReader& reader, DesktopPicture& desktopPicture)
    : m_reader(reader)
    , m_desktopPicture(desktopPicture)
{
}

std::optional<std::string> WallpaperColor::average(const std::filesystem::path& path)
{
    auto thumbnail = m_reader.thumbnail(path, thumbnailSize);
    if (!thumbnail || thumbnail->pixels.empty() || thumbnail->pixels.size() % 4 != 0)
        return std::nullopt;
    HSBColor color = hsbColor(meanColor(*thumbnail));
    color.saturation = std::min(color.saturation * saturationBoost, 1.0);
    color.alpha = 1;
    return hexString(rgbColor(color));
}

std::optional<std::string> WallpaperColor::hex(std::string_view displayKey)
{
    auto path = m_desktopPicture.picturePath(displayKey);
    if (!path)
        return std::nullopt;
    std::string key = path->string() + "|" + modificationSeconds(*path);
    if (auto cached = m_cache.find(key); cached != m_cache.end())
        return cached->second;
    auto color = average(*path);
    if (color)
        m_cache.emplace(std::move(key), *color);
    return color;
}

} // namespace zembrio
