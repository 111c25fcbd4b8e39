// The welcome widget: written into a new default widgets folder on first launch, never over an existing one.
#pragma once

#include "App/AppResources.h"

#include <filesystem>

namespace zembrio::WelcomeWidget {

inline constexpr const char* fileName = "Welcome.jsx";

// Makes the folder (and its parents) and copies the widget there as "Welcome.jsx", atomically, unless
// something is at that path already. A folder that cannot be made or a file that cannot be written is
// ignored; only a missing source is logged, since the app should always ship it.
void install(
    const std::filesystem::path& folder, const std::filesystem::path& source = AppResources::welcomeWidget());

} // namespace zembrio::WelcomeWidget
