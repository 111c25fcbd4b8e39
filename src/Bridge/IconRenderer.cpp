// Icon addresses read the way the routes define them: size from "size" (4 to 512 points, 16 by default),
// names from the path with their last extension dropped, drawn by the desktop's icons at a scale of 2.
#include "Bridge/IconRenderer.h"

#include "Bridge/AppAddress.h"
#include "Bridge/SymbolNames.h"
#include "Support/Text.h"
#include "System/FolderListing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace zembrio {

namespace {

constexpr std::string_view symbolPrefix = "/symbol/";
constexpr std::string_view applicationPrefix = "/appicon/";
constexpr std::string_view fileIconPath = "/fileicon.png";

// The text as a decimal number, only when the whole text is one (no spaces, no trailing letters).
std::optional<double> number(const std::string& text)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || std::isnan(value))
        return std::nullopt;
    return value;
}

// The last path component's final extension removed ("battery.100.png" gives "battery.100"); a name
// whose only dot starts it keeps it.
std::string withoutExtension(std::string_view name)
{
    std::size_t slash = name.rfind('/');
    std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot <= start)
        return std::string(name);
    return std::string(name.substr(0, dot));
}

// A leading "~" expanded to the home folder (or that user's), nothing else changed.
std::filesystem::path expandingTilde(const std::string& path)
{
    return path.starts_with('~') ? FolderListing::resolve(path) : std::filesystem::path(path);
}

} // namespace

IconRenderer::IconRenderer(SystemIcons& icons)
    : m_icons(icons)
{
}

std::optional<std::string> IconRenderer::png(std::string_view url)
{
    std::string key(url);
    if (auto cached = m_cache.find(key); cached != m_cache.end())
        return cached->second;
    std::optional<std::string> rendered = render(url);
    if (rendered)
        m_cache.emplace(std::move(key), *rendered);
    return rendered;
}

std::optional<std::string> IconRenderer::render(std::string_view url)
{
    std::optional<AppAddress> address = AppAddress::parse(url);
    if (!address)
        return std::nullopt;
    double size = defaultSize;
    if (std::optional<std::string> text = address->queryItem("size")) {
        if (std::optional<double> value = number(*text))
            size = *value;
    }
    size = std::clamp(size, minimumSize, maximumSize);
    const std::string& path = address->path;

    if (path.starts_with(symbolPrefix)) {
        std::optional<std::string> weightName = address->queryItem("weight");
        return symbol(withoutExtension(std::string_view(path).substr(symbolPrefix.size())), size,
            weight(weightName ? std::optional<std::string_view>(*weightName) : std::nullopt));
    }
    if (path.starts_with(applicationPrefix)) {
        std::string identifier = withoutExtension(std::string_view(path).substr(applicationPrefix.size()));
        if (identifier.empty())
            return std::nullopt;
        // Applications are known by their desktop-file id, which ends in ".desktop"; addresses may leave
        // that ending out.
        if (!identifier.ends_with(".desktop"))
            identifier += ".desktop";
        return m_icons.applicationIcon(identifier, pixelEdge(size));
    }
    if (path == fileIconPath) {
        std::optional<std::string> itemPath = address->queryItem("path");
        if (!itemPath)
            return std::nullopt;
        std::filesystem::path item = expandingTilde(*itemPath);
        std::error_code error;
        if (item.empty() || !std::filesystem::exists(item, error))
            return std::nullopt;
        return m_icons.fileIcon(item, pixelEdge(size));
    }
    return std::nullopt;
}

IconRenderer::Weight IconRenderer::weight(std::optional<std::string_view> name)
{
    struct Named {
        std::string_view name;
        Weight weight;
    };
    constexpr std::array<Named, 8> weights { {
        { "ultralight", Weight::UltraLight },
        { "thin", Weight::Thin },
        { "light", Weight::Light },
        { "medium", Weight::Medium },
        { "semibold", Weight::Semibold },
        { "bold", Weight::Bold },
        { "heavy", Weight::Heavy },
        { "black", Weight::Black },
    } };
    if (!name)
        return Weight::Regular;
    std::string lower = lowercased(*name);
    for (const Named& named : weights) {
        if (named.name == lower)
            return named.weight;
    }
    return Weight::Regular;
}

std::optional<std::string> IconRenderer::symbol(std::string_view name, double size, Weight)
{
    std::vector<std::string> icons = SymbolNames::iconNames(name);
    int edge = pixelEdge(size);
    if (icons.empty() || edge <= 0)
        return std::nullopt;
    return m_icons.symbolicIcon(icons, edge);
}

int IconRenderer::pixelEdge(double points)
{
    if (!(points > 0))
        return 0;
    return static_cast<int>(std::ceil(points * 2));
}

} // namespace zembrio
