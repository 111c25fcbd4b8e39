// Display names, top-level items, kind texts and hashing of found widgets.
#include "Widgets/Widget.h"

#include "Support/Text.h"

#include <vector>

namespace zembrio {

namespace {

// Derives what the app shows and compares for a widget from its stored fields. The display name
// and the top-level item both start from the path split at "/", with empty pieces dropped, so
// doubled or outer slashes change neither. The views returned here point into the caller's path
// and must not outlive it. The kind texts convert in both directions and have to stay in step,
// while the hash follows the fields that equality compares.
std::vector<std::string_view> nonEmptyComponents(std::string_view path)
{
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

// The name without its extension: everything from the last "." on, unless that "." opens the name.
std::string_view stem(std::string_view name)
{
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

// Only the exact lower-case suffix is removed, and only once.
std::string_view stripWidgetSuffix(std::string_view name)
{
    constexpr std::string_view suffix = ".widget";
    if (name.ends_with(suffix))
        name.remove_suffix(suffix.size());
    return name;
}

std::string pretty(std::string_view text)
{
    std::string result(text);
    for (auto& character : result) {
        if (character == '_')
            character = ' ';
    }
    return result;
}

} // namespace

std::string Widget::name() const
{
    auto components = nonEmptyComponents(relativePath);
    auto fileStem = stem(components.empty() ? std::string_view(relativePath) : components.back());
    if (components.size() < 2)
        return pretty(fileStem);

    // The folder directly around the file, without its suffix: "clock.widget/index.jsx" is shown
    // as "clock".
    auto parent = stripWidgetSuffix(components[components.size() - 2]);
    // Case is ignored for the comparison only; the name shown keeps the folder's own capitals, so
    // "Clock.widget/clock.jsx" gives "Clock".
    auto lowerStem = lowercased(fileStem);
    if (lowerStem == "index" || lowerStem == "widget" || lowerStem == lowercased(parent))
        return pretty(parent);
    // Folders between the first and the file are left out: "pack/sub/big_clock.jsx" gives "pack /
    // big clock".
    return pretty(stripWidgetSuffix(components.front())) + " / " + pretty(fileStem);
}

std::string Widget::topLevelItem() const
{
    auto components = nonEmptyComponents(relativePath);
    return components.empty() ? relativePath : std::string(components.front());
}

std::optional<Widget::Kind> Widget::kindFromRaw(std::string_view text)
{
    if (text == "jsx")
        return Kind::JSX;
    if (text == "legacy")
        return Kind::Legacy;
    return std::nullopt;
}

std::string_view Widget::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::JSX:
        return "jsx";
    case Kind::Legacy:
        return "legacy";
    }
    return {};
}

} // namespace zembrio

std::size_t std::hash<zembrio::Widget>::operator()(const zembrio::Widget& widget) const noexcept
{
    // Mixes the same four fields that the defaulted operator== compares, so equal widgets get
    // equal hashes. Adding a field that equality ignores would break that.
    std::size_t seed = std::hash<std::string>()(widget.id);
    // Each step depends on the seed so far, so the order of the calls below is part of the result.
    auto combine
        = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    combine(std::hash<std::string>()(widget.relativePath));
    combine(static_cast<std::size_t>(widget.kind));
    // The shift makes Community enter as 2, while Legacy enters as 1 above.
    combine(static_cast<std::size_t>(widget.source) << 1);
    return seed;
}
