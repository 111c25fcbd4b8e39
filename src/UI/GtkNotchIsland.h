// The notch island's window on Linux: an override-redirect RGBA window (kept above and sticky for the window
// managers that look), drawn with cairo on the frame clock. The island's outline moves with the island's own
// spring; the rim, the glow, the shelf, the controls and the music activity fade. The widget page's web view
// lies in the shelf, and the controls and edit handles are drawn over it in a layer of their own that takes
// the pointer only over them. The window takes pointer events only inside the input region the island layer
// sets: over the open island, nowhere at rest.
#pragma once

#include "Platform/Linux/WebKitPageContext.h"
#include "Platform/NotchIsland.h"

namespace zembrio {

// Needs GTK initialised on an X display with a compositor for the transparency. Main thread only; the
// context outlives the factory and its islands.
class GtkNotchIslands final : public NotchIslands {
public:
    explicit GtkNotchIslands(WebKitPageContext&);
    std::unique_ptr<NotchIsland> makeIsland() override;

private:
    WebKitPageContext& m_context;
};

} // namespace zembrio
