// Where the picture shown on a screen's desktop lives.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zembrio {

class DesktopPicture {
public:
    virtual ~DesktopPicture() = default;

    // The file of the desktop picture on the screen with the given display key; nothing when the screen shows
    // no picture file (a plain colour, a picture that is not a local file, a desktop that does not say).
    virtual std::optional<std::filesystem::path> picturePath(std::string_view displayKey) = 0;
};

} // namespace zembrio
