// The installed apps from GIO's list of desktop apps.
#pragma once

#include "Widgets/AppCatalog.h"

namespace zembrio {

class GioAppCatalog final : public AppCatalog {
public:
    std::vector<InstalledApp> apps() override;
    std::optional<InstalledApp> app(std::string_view id) override;
};

} // namespace zembrio
