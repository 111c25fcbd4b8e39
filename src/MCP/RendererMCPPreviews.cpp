// The renderer hands its completion to the main queue first, so releasing it there never ends it from inside
// itself.
#include "MCP/MCPPreviews.h"

namespace zembrio {

RendererMCPPreviews::RendererMCPPreviews(PreviewServices services)
    : m_services(std::move(services))
{
}

void RendererMCPPreviews::render(const std::filesystem::path& root,
    const std::filesystem::path& widgetsFolder, const std::string& entry,
    const std::map<std::string, JSONValue>& settings, WidgetTheme theme, PreviewAppearance appearance,
    Completion completion)
{
    auto renderer = PreviewRenderer::make(m_services, root, widgetsFolder, appearance);
    auto number = m_next++;
    m_running.emplace(number, renderer);
    renderer->render(entry, settings, theme, settle,
        [self = m_weakFactory.handle(), number, completion = std::move(completion)](WidgetPreview preview) {
            if (auto* previews = self.get())
                previews->m_running.erase(number);
            completion(std::move(preview));
        });
}

} // namespace zembrio
