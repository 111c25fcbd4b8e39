// Moving files and folders to the user's Trash.
#pragma once

#include "Support/Result.h"

#include <filesystem>
#include <optional>

namespace zembrio {

// Moves the item to the Trash of its file system (the freedesktop Trash). Returns the item's place in the
// Trash when the system names one, none otherwise; fails with the system's error text, leaving the item
// where it was.
Result<std::optional<std::filesystem::path>> moveToTrash(const std::filesystem::path&);

} // namespace zembrio
