// The Trash through GIO, which follows the freedesktop Trash specification.
#include "Platform/Trash.h"

#include "Support/GLibPtr.h"

#include <gio/gio.h>

namespace zembrio {

Result<std::optional<std::filesystem::path>> moveToTrash(const std::filesystem::path& item)
{
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(item.c_str()));
    GUniqueOutPtr<GError> error;
    if (!g_file_trash(file.get(), nullptr, error.out()))
        return failure(error ? std::string(error->message) : "The item could not be moved to the Trash.");
    // GIO does not say where in the Trash the item went.
    return std::optional<std::filesystem::path>();
}

} // namespace zembrio
