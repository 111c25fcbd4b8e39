// One widget found in a widgets folder: its id, where its file lies, how it runs and which folder it came
// from.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

struct Widget {
    // How the widget's file is run: JSX, or an older script file that the app lists as not supported.
    enum class Kind { JSX, Legacy };
    // Which folder the widget was found in. Never persisted.
    enum class Source { User, Community };

    std::string id;
    // The file's path relative to the folder it was found in: components joined with "/", no leading or
    // trailing "/".
    std::string relativePath;
    Kind kind { Kind::JSX };
    Source source { Source::User };

    // The display name: the file's stem, or the widget's folder for "index", "widget" or a stem named like
    // its folder, or "top-level folder / stem" deeper down; "_" shows as a space.
    std::string name() const;
    // The first component of the relative path; the whole path when it has no non-empty component.
    std::string topLevelItem() const;

    // The kind stored as "jsx" or "legacy"; any other text makes no kind.
    static std::optional<Kind> kindFromRaw(std::string_view);
    static std::string_view rawValue(Kind);

    bool operator==(const Widget&) const = default;
};

} // namespace zembrio

template <> struct std::hash<zembrio::Widget> {
    std::size_t operator()(const zembrio::Widget&) const noexcept;
};
