// The thumbnail cache's renders as the preview renderer makes them: each render in a renderer and offscreen
// page of its own, under the preview rules (no commands, no network, no private sources), in the light or
// dark look asked for.
#pragma once

#include "App/WidgetThumbnails.h"
#include "Bridge/PreviewRenderer.h"

#include <map>
#include <memory>

namespace zembrio {

// Main thread only. Renders still running when it goes end without calling back.
class PreviewThumbnailRenderer final : public ThumbnailRenderer {
public:
    explicit PreviewThumbnailRenderer(PreviewServices);

    void render(ThumbnailRequest, std::function<void(std::optional<std::string> png)>) override;

    std::size_t running() const { return m_running.size(); }
    // How many renders it started, for tests that show a picture was read rather than rendered.
    int started() const { return m_started; }

private:
    PreviewServices m_services;
    std::map<int, std::shared_ptr<PreviewRenderer>> m_running;
    int m_started { 0 };
    WeakHandleFactory<PreviewThumbnailRenderer> m_weakFactory { *this };
};

} // namespace zembrio
