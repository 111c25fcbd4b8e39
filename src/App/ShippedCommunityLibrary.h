// The community widgets shipped with the app, as the app model starts them: the folder's sync with the
// archive and the catalogue's folders and names.
#pragma once

#include "App/AppServices.h"

namespace zembrio {

class ShippedCommunityLibrary final : public CommunityLibrary {
public:
    Status sync(
        const std::optional<std::filesystem::path>& archive, const std::filesystem::path& folder) override;
    std::vector<CommunityEntry> catalog(const std::filesystem::path& folder) override;
};

} // namespace zembrio
