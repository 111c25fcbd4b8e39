// The Trash through GIO, which follows the freedesktop Trash specification.
#include "Platform/Trash.h"

#include <gio/gio.h>
#include <memory>

namespace zembrio {

Result<std::optional<std::filesystem::path>> moveToTrash(const std::filesystem::path& item)
{
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(item.c_str()), g_object_unref);
    GError* error = nullptr;
    if (!g_file_trash(file.get(), nullptr, &error)) {
        std::string text = error ? error->message : "The item could not be moved to the Trash.";
        g_clear_error(&error);
        return failure(std::move(text));
    }
    // GIO does not say where in the Trash the item went.
    return std::optional<std::filesystem::path>();
}

} // namespace zembrio
