// The import's offscreen renders through the preview renderer: one renderer per render, kept until its
// completion has run.
#pragma once

#include "Bridge/PreviewRenderer.h"
#include "Gallery/ImportCoordinator.h"

#include <cstdint>
#include <map>
#include <memory>

namespace zembrio {

class WidgetStore;

// Main thread only. Renderers still running when it goes end without calling their completions.
class RendererImportPreviewer final : public ImportPreviewer {
public:
    // The store gives the widgets folder of each render.
    RendererImportPreviewer(PreviewServices, const WidgetStore&);

    void render(
        const std::filesystem::path& root, const std::string& entry, WidgetTheme, Completion) override;

private:
    PreviewServices m_services;
    const WidgetStore& m_store;
    std::map<std::uint64_t, std::shared_ptr<PreviewRenderer>> m_running;
    std::uint64_t m_next { 0 };
    WeakHandleFactory<RendererImportPreviewer> m_weakFactory { *this };
};

} // namespace zembrio
