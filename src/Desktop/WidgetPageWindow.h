// What every widget page on screen is shown with, whatever its surface: the window handlers it starts from.
#pragma once

#include "Bridge/WidgetSchemeHandler.h"
#include "Platform/DesktopWindow.h"
#include "Platform/Workspace.h"

#include <filesystem>

namespace zembrio {

class WidgetStore;

class WidgetPageWindow {
public:
    // The runtime page every surface loads.
    static constexpr const char* runtimeURL = "zembrio://app/runtime/index.html";

    // The page's scheme (the store's widget folders as they are at each request, the runtime page, icons and
    // pictures), the navigation rules of widget pages and the opener of the addresses they let out. The owner
    // adds what the page sends back; the store and the workspace outlive the window.
    static DesktopWindow::Handlers handlers(
        WidgetStore&, const std::filesystem::path& runtimeFolder, SchemePictures, Workspace&);
};

} // namespace zembrio
