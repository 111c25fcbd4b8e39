// The window handlers every widget page on screen starts from.
#include "Desktop/WidgetPageWindow.h"

#include "Bridge/WidgetPageNavigation.h"
#include "Widgets/WidgetStore.h"

#include <memory>

namespace zembrio {

// Builds what a widget page window starts from: its handlers, its folder arguments and its layer
// of live web pages. The longer overload calls the shorter one and adds the owner's two callbacks.
// The store is captured by reference, so it must outlive any copy of the handlers.
DesktopWindow::Handlers WidgetPageWindow::handlers(WidgetStore& store,
    const std::filesystem::path& runtimeFolder, SchemePictures pictures, Workspace& workspace)
{
    // The folders are passed as functions, so each call asks the store again. The answer closure
    // shares ownership of the scheme, which keeps it alive as long as the handlers.
    auto scheme = std::make_shared<WidgetSchemeHandler>([&store] { return store.folder(); },
        [&store] { return store.communityFolder(); }, runtimeFolder, std::move(pictures));
    DesktopWindow::Handlers handlers;
    handlers.answer = [scheme](std::shared_ptr<SchemeTask> task) { scheme->start(task); };
    handlers.decide = WidgetPageNavigation::decide;
    handlers.openExternally = WidgetPageNavigation::opener(workspace);
    return handlers;
}

DesktopWindow::Handlers WidgetPageWindow::handlers(WidgetStore& store,
    const std::filesystem::path& runtimeFolder, SchemePictures pictures, Workspace& workspace,
    std::function<void(PageMessage)> receive, std::function<void()> processEnded)
{
    DesktopWindow::Handlers made = handlers(store, runtimeFolder, std::move(pictures), workspace);
    made.receive = std::move(receive);
    made.processEnded = std::move(processEnded);
    return made;
}

Json WidgetPageWindow::roots(const WidgetStore& store)
{
    return { { "roots",
        { { "widgets", store.folder().string() }, { "community", store.communityFolder().string() } } } };
}

std::unique_ptr<WebWidgetLayer> WidgetPageWindow::webPages(const MakeWebPages& make, DesktopWindow& window)
{
    // An empty maker and one that returns null both end in the base layer, so the caller needs no
    // null check.
    std::unique_ptr<WebWidgetLayer> layer = make ? make(window) : nullptr;
    return layer ? std::move(layer) : std::make_unique<WebWidgetLayer>();
}

} // namespace zembrio
