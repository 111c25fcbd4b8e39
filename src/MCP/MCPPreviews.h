// The agent tools' offscreen renders: every tool that writes a widget, the approval that lists a widget's
// commands and the schema lookup render through this seam; the app's is RendererMCPPreviews, tests script
// their own.
#pragma once

#include "Bridge/PreviewRenderer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zembrio {

class MCPPreviews {
public:
    using Completion = std::function<void(WidgetPreview)>;
    static constexpr double settle = 1.5;

    virtual ~MCPPreviews() = default;
    // Renders the entry (relative to the root) with the settings and theme, the widgets folder serving the
    // page's "widgets" and commands, settling for `settle` seconds; calls back once, later, on the main
    // queue.
    virtual void render(const std::filesystem::path& root, const std::filesystem::path& widgetsFolder,
        const std::string& entry, const std::map<std::string, JSONValue>& settings, WidgetTheme,
        PreviewAppearance, Completion)
        = 0;
};

// Main thread only. One renderer per render, kept until its completion has run; renders still running when
// it goes end without calling back.
class RendererMCPPreviews final : public MCPPreviews {
public:
    explicit RendererMCPPreviews(PreviewServices);

    void render(const std::filesystem::path& root, const std::filesystem::path& widgetsFolder,
        const std::string& entry, const std::map<std::string, JSONValue>& settings, WidgetTheme,
        PreviewAppearance, Completion) override;

private:
    PreviewServices m_services;
    std::map<std::uint64_t, std::shared_ptr<PreviewRenderer>> m_running;
    std::uint64_t m_next { 0 };
    WeakHandleFactory<RendererMCPPreviews> m_weakFactory { *this };
};

} // namespace zembrio
