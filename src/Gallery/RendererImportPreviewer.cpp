// Each render's renderer is kept by number and released once the render has answered: the renderer hands
// its completion to the main queue first, so releasing it there never ends it from inside itself.
#include "Gallery/RendererImportPreviewer.h"

#include "Widgets/WidgetStore.h"

namespace zembrio {

RendererImportPreviewer::RendererImportPreviewer(PreviewServices services, const WidgetStore& store)
    : m_services(std::move(services))
    , m_store(store)
{
}

void RendererImportPreviewer::render(
    const std::filesystem::path& root, const std::string& entry, WidgetTheme theme, Completion completion)
{
    auto renderer = PreviewRenderer::make(m_services, root, m_store.folder(), PreviewAppearance::App);
    auto number = m_next++;
    m_running.emplace(number, renderer);
    renderer->render(entry, {}, theme, ImportCoordinator::settle,
        [self = m_weakFactory.handle(), number, completion = std::move(completion)](WidgetPreview preview) {
            if (auto* previewer = self.get())
                previewer->m_running.erase(number);
            completion(std::move(preview));
        });
}

} // namespace zembrio
