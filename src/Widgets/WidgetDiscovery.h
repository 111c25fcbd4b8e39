// Finds the widgets in a folder tree and turns a widget file's relative path into its id.
#pragma once

#include "Widgets/Widget.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio::WidgetDiscovery {

// Put in front of the id of every widget found in the community folder.
inline constexpr std::string_view communityPrefix = "community-";

// Folder names never searched (exact, case-sensitive): "node_modules", "lib", "src".
const std::set<std::string, std::less<>>& ignoredFolders();

// The widgets under root, down to nine path components, sorted by relative path in natural order. Only
// regular files and links to them are widgets, never a named pipe, a socket or a device.
// Never fails: a missing or unreadable root gives no widgets, an unreadable subfolder and a dangling link are
// left out, and a folder reached twice (through links) is listed only the first time.
std::vector<Widget> scan(const std::filesystem::path& root, Widget::Source source);

// The kind a file's extension gives ("jsx", or "js" and "coffee" for legacy, in any case); none otherwise.
// Takes a file name or a path.
std::optional<Widget::Kind> kind(std::string_view fileName);

// Whether a relative path names a widget file in a searchable place: not hidden, not inside an ignored
// folder, with a widget extension.
bool isWidgetPath(std::string_view relativePath);

// The id of a user widget at a relative path: the non-empty components joined with "-", with every ".",
// and every "~" (the copy-id separator), turned into "-" and every white-space character into "_". Always
// UTF-8: a byte of the name that is not is escaped (validUTF8 with InvalidUTF8::Escape).
std::string widgetID(std::string_view relativePath);

} // namespace zembrio::WidgetDiscovery
