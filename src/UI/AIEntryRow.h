// The row of one entry of a builder conversation: the user's request in a bubble at the end, the model's
// reply in one at the start, a note in grey, a failure in red, and a step of the tool loop as a pill with a
// spinner and a running clock while it runs, its mark once it ends, and its detail opened by a click. Rows
// only display: they never change the session. Main thread only.
#pragma once

#include "AI/AIWidgetSession.h"
#include "Platform/MainQueue.h"

#include <gtk/gtk.h>

namespace zembrio {

// A new row for the entry; a running step's clock ticks on the queue, which must outlive the row.
GtkWidget* makeEntryRow(const AIWidgetSession::Entry&, MainQueue&);
// Redraws the row for the changed entry, in place: a step keeps whether the user opened it.
void updateEntryRow(GtkWidget* row, const AIWidgetSession::Entry&);

// Whether the step row shows its detail.
bool entryRowIsOpen(GtkWidget* row);
// The row's step pill, the button a click opens or closes; null for other kinds.
GtkWidget* entryRowPill(GtkWidget* row);

} // namespace zembrio
