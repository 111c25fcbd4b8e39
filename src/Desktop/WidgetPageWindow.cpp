// The window handlers every widget page on screen starts from.
#include "Desktop/WidgetPageWindow.h"

#include "Bridge/WidgetPageNavigation.h"
#include "Widgets/WidgetStore.h"

#include <memory>

namespace zembrio {

DesktopWindow::Handlers WidgetPageWindow::handlers(WidgetStore& store,
    const std::filesystem::path& runtimeFolder, SchemePictures pictures, Workspace& workspace)
{
    auto scheme = std::make_shared<WidgetSchemeHandler>([&store] { return store.folder(); },
        [&store] { return store.communityFolder(); }, runtimeFolder, std::move(pictures));
    DesktopWindow::Handlers handlers;
    handlers.answer = [scheme](std::shared_ptr<SchemeTask> task) { scheme->start(task); };
    handlers.decide = WidgetPageNavigation::decide;
    handlers.openExternally = WidgetPageNavigation::opener(workspace);
    return handlers;
}

} // namespace zembrio
