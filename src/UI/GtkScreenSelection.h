// Text capture's screens on GTK: one transparent popup window per monitor, dimmed, on which the user drags a
// rectangle with the crosshair under a seat grab (so Escape reaches it wherever the keyboard was), the
// capsule HUD that fades in below the area and out again, and the still read from the root window.
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/ScreenSelection.h"
#include "Support/WeakHandle.h"

#include <gtk/gtk.h>
#include <memory>
#include <vector>

namespace zembrio {

// Needs GTK initialised on an X display. Main thread only.
class GtkScreenSelection final : public ScreenSelection {
public:
    // The dimming without and with a selection, and the HUD's timing, in seconds.
    static constexpr double idleDimming = 0.18;
    static constexpr double selectingDimming = 0.32;
    static constexpr double hudFadeIn = 0.15;
    static constexpr double hudShown = 1.8;
    static constexpr double hudFadeOut = 0.3;

    explicit GtkScreenSelection(MainQueue&);
    ~GtkScreenSelection() override;
    GtkScreenSelection(const GtkScreenSelection&) = delete;
    GtkScreenSelection& operator=(const GtkScreenSelection&) = delete;

    void begin(Finished) override;
    void end() override;
    void showHUD(const std::string& message, ScreenRect near, const std::string& symbol) override;
    std::optional<PictureCoder::Picture> still(ScreenRect) override;

    // The size badge's text for a selection: "240 × 96", fractions dropped.
    static std::string sizeLabel(ScreenRect);
    // Where the badge goes in an overlay of the given height: just below the selection, but at least 4
    // points above the overlay's bottom edge.
    static double badgeTop(ScreenRect selection, double badgeHeight, double overlayHeight);
    // The HUD's frame for an area on a monitor: centred 10 points below the area, but at least 12 points
    // above the monitor's bottom edge.
    static ScreenRect hudFrame(ScreenRect area, double width, double height, ScreenRect monitor);

private:
    struct Overlay;
    static gboolean draw(GtkWidget*, cairo_t*, gpointer);
    static gboolean pressed(GtkWidget*, GdkEventButton*, gpointer);
    static gboolean moved(GtkWidget*, GdkEventMotion*, gpointer);
    static gboolean released(GtkWidget*, GdkEventButton*, gpointer);
    static gboolean keyPressed(GtkWidget*, GdkEventKey*, gpointer);
    static gboolean drawHUD(GtkWidget*, cairo_t*, gpointer);

    void finish(std::optional<ScreenRect>);
    void fade(GtkWidget* hud, int generation, double from, double to, double duration, bool hideAtEnd);
    void dropHUD();

    MainQueue& m_queue;
    Finished m_finished;
    std::vector<std::unique_ptr<Overlay>> m_overlays;
    GdkSeat* m_grabbedSeat { nullptr };
    GtkWidget* m_hud { nullptr };
    struct HUDContent;
    std::unique_ptr<HUDContent> m_hudContent;
    // Raised for every HUD, so the steps of an earlier one's fade find it gone.
    int m_hudGeneration { 0 };
    std::vector<ScheduledCall> m_hudSteps;
    WeakHandleFactory<GtkScreenSelection> m_weakFactory { *this };
};

} // namespace zembrio
