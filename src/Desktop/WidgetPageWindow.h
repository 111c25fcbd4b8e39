// What every widget page on screen is shown with, whatever its surface: the window handlers it starts from.
#pragma once

#include "Bridge/WidgetSchemeHandler.h"
#include "Desktop/DesktopSurfaceServices.h"
#include "Platform/DesktopWindow.h"
#include "Platform/Workspace.h"
#include "Support/Json.h"

#include <filesystem>
#include <functional>
#include <memory>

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
    // The same with what the page sends back and the end of its web process handed to the owner.
    static DesktopWindow::Handlers handlers(WidgetStore&, const std::filesystem::path& runtimeFolder,
        SchemePictures, Workspace&, std::function<void(PageMessage)> receive,
        std::function<void()> processEnded);

    // The arguments of the page's "setRoots" call: the folders the store reads the widgets from.
    static Json roots(const WidgetStore&);

    using MakeWebPages = std::function<std::unique_ptr<WebWidgetLayer>(DesktopWindow&)>;
    // The live web pages over the window as the surface makes them, or a layer that shows none where it
    // makes none.
    static std::unique_ptr<WebWidgetLayer> webPages(const MakeWebPages&, DesktopWindow&);
};

} // namespace zembrio
