// The average colour of a screen's desktop picture as "#rrggbb", the tint of the wallpaper theme.
#pragma once

#include "Platform/DesktopPicture.h"
#include "Platform/PictureReader.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zembrio {

// One instance lives as long as the process, on the main thread; its cache of colours is never trimmed.
class WallpaperColor {
public:
    // Both are borrowed and must outlive this object.
    WallpaperColor(PictureReader&, DesktopPicture&);

    // The picture's average colour with its saturation raised by 30 % (at most full), as "#rrggbb"; nothing
    // when the file cannot be decoded. Decodes a thumbnail of at most 24 pixels a side, every time.
    std::optional<std::string> average(const std::filesystem::path&);

    // The average colour of the desktop picture of the screen with this display key, decoded once per picture
    // path and modification time; nothing when the screen has no picture or it cannot be decoded (neither is
    // remembered, so the next call looks again).
    std::optional<std::string> hex(std::string_view displayKey);

private:
    PictureReader& m_reader;
    DesktopPicture& m_desktopPicture;
    std::unordered_map<std::string, std::string> m_cache;
};

} // namespace zembrio
