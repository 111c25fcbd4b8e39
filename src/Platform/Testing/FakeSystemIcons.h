// System icons for tests: a made-up theme of named symbolic icons and installed applications, whose "PNG"
// is a text that says what was drawn at which size, and a record of every request.
#pragma once

#include "Platform/SystemIcons.h"

#include <set>
#include <string>
#include <vector>

namespace zembrio {

class FakeSystemIcons final : public SystemIcons {
public:
    std::set<std::string> symbolicNames; // the theme's symbolic icons
    std::set<std::string> applications; // desktop-file ids of the installed applications
    std::vector<std::string> requests; // every request, as the text its answer would be

    // "symbolic <name> <pixels>" for the first name the theme has.
    std::optional<std::string> symbolicIcon(const std::vector<std::string>& names, int pixels) override
    {
        for (const std::string& name : names) {
            if (symbolicNames.contains(name))
                return answer("symbolic " + name + " " + std::to_string(pixels));
        }
        requests.push_back("symbolic (none) " + std::to_string(pixels));
        return std::nullopt;
    }

    // "application <id> <pixels>" for an installed application.
    std::optional<std::string> applicationIcon(const std::string& desktopFileID, int pixels) override
    {
        std::string text = "application " + desktopFileID + " " + std::to_string(pixels);
        if (!applications.contains(desktopFileID)) {
            requests.push_back(text + " (none)");
            return std::nullopt;
        }
        return answer(text);
    }

    // "file <path> <pixels>" for any path.
    std::optional<std::string> fileIcon(const std::filesystem::path& path, int pixels) override
    {
        return answer("file " + path.native() + " " + std::to_string(pixels));
    }

private:
    std::string answer(std::string text)
    {
        requests.push_back(text);
        return text;
    }
};

} // namespace zembrio
