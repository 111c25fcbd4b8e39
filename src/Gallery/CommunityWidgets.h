// The community widgets shipped with the app: where they live and how they are named.
#pragma once

#include <string>
#include <string_view>

namespace zembrio::CommunityWidgets {

// The name of the community folder inside the app's support folder.
inline constexpr std::string_view folderName = "Community Widgets";

// The id of a community widget: "community-" and the id a user widget at that relative path would have.
std::string widgetID(std::string_view relativePath);

} // namespace zembrio::CommunityWidgets
