// Hands the app model the community catalogue through the gallery's one sync and reader.
#include "App/ShippedCommunityLibrary.h"

#include "Gallery/CommunityWidgets.h"

namespace zembrio {

Status ShippedCommunityLibrary::sync(
    const std::optional<std::filesystem::path>& archive, const std::filesystem::path& folder)
{
    return CommunityWidgets::sync(archive, folder);
}

std::vector<CommunityEntry> ShippedCommunityLibrary::catalog(const std::filesystem::path& folder)
{
    std::vector<CommunityEntry> entries;
    for (auto& entry : CommunityWidgets::catalog(folder))
        entries.push_back({ std::move(entry.folder), std::move(entry.name) });
    return entries;
}

} // namespace zembrio
