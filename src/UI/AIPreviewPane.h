// The builder window's preview column: the current draft's picture over a gradient (or the placeholder),
// the badge that says whether the shown version is saved, the draft's details, and the button row that
// copies the code, adds or updates a new widget, or applies a change and undoes it. It keeps no state of its
// own: it reads the session on every change and each button calls one operation of the session. Main
// thread only.
#pragma once

#include "AI/AIPreviewContent.h"
#include "Support/GLibPtr.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace zembrio {

class Pasteboard;

class AIPreviewPane {
public:
    static constexpr int minimumWidth = 380;

    // The column of the session, redrawn on each of its changes; both outlive the pane.
    AIPreviewPane(AIWidgetSession&, Pasteboard&);
    // A column that shows what it is given, its mode buttons handing their action to `perform`.
    AIPreviewPane(Pasteboard&, std::function<void(AIPreviewContent::Action)> perform);
    ~AIPreviewPane();
    AIPreviewPane(const AIPreviewPane&) = delete;
    AIPreviewPane& operator=(const AIPreviewPane&) = delete;

    // The column; its container owns it, the pane keeps a reference until it goes.
    GtkWidget* widget() const { return m_root.get(); }
    void show(const AIPreviewContent::Facts&);

    // The size in points the picture is drawn at, in an area of the width and height (0 × 0 without a
    // picture); its pixels are at the screen's scale.
    std::pair<int, int> pictureSize(int areaWidth, int areaHeight) const;
    static std::pair<int, int> fit(int width, int height, int areaWidth, int areaHeight);

private:
    void build();
    void press(AIPreviewContent::Action);
    void loadPicture(const AIPreviewContent::Facts&);
    static gboolean draw(GtkWidget*, cairo_t*, AIPreviewPane*);

    Pasteboard& m_pasteboard;
    std::function<void(AIPreviewContent::Action)> m_perform;
    GObjectPtr<GtkWidget> m_root;
    GtkWidget* m_area {};
    GtkWidget* m_placeholder {};
    GtkWidget* m_placeholderText {};
    GtkWidget* m_badge {};
    GtkWidget* m_details {};
    GtkWidget* m_actions {};
    GObjectPtr<GdkPixbuf> m_picture;
    std::string m_pictureBytes;
    // The code as the row was last drawn, what "Copy Code" copies.
    std::string m_drawnCode;
    Connection m_sessionConnection;
    WeakHandleFactory<AIPreviewPane> m_weakFactory { *this };
};

} // namespace zembrio
