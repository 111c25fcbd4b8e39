// Community widget ids, made by the same rule discovery applies to the community folder.
#include "Gallery/CommunityWidgets.h"

#include "Widgets/WidgetDiscovery.h"

namespace zembrio::CommunityWidgets {

std::string widgetID(std::string_view relativePath)
{
    return std::string(WidgetDiscovery::communityPrefix) + WidgetDiscovery::widgetID(relativePath);
}

} // namespace zembrio::CommunityWidgets
