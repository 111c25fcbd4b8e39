// Thumbnail renders over the preview renderer.
#include "App/PreviewThumbnailRenderer.h"

namespace zembrio {

// Runs each thumbnail request in its own PreviewRenderer, kept in m_running under a fresh id until
// its result has arrived. Callbacks reach the owner through a weak handle, so a late result does
// nothing once the owner is gone.
PreviewThumbnailRenderer::PreviewThumbnailRenderer(PreviewServices services)
    : m_services(std::move(services))
{
}

void PreviewThumbnailRenderer::render(
    ThumbnailRequest request, std::function<void(std::optional<std::string> png)> done)
{
    int id = ++m_started;
    auto appearance = request.appearance == ThumbnailAppearance::Dark ? PreviewAppearance::Dark
                                                                      : PreviewAppearance::Light;
    auto renderer = PreviewRenderer::make(m_services, request.root, request.widgetsFolder, appearance);
    // Stored before the render starts, so that the entry exists whenever the callback comes.
    m_running[id] = renderer;
    renderer->render(request.entry, request.settings, request.theme, request.settle,
        [self = m_weakFactory.handle(), id, done = std::move(done)](WidgetPreview preview) {
            auto* owner = self.get();
            if (!owner)
                return;
            // The renderer is let go after its own callback has returned.
            owner->m_services.queue.post([self, id] {
                // Checked again, as the owner may go between the post and this task.
                if (auto* owner = self.get())
                    owner->m_running.erase(id);
            });
            // Comes last and leaves the owner untouched afterwards, so done may destroy it. A
            // preview without an image gives none.
            done(preview.image ? std::optional<std::string>(std::move(preview.image->png)) : std::nullopt);
        });
}

} // namespace zembrio
