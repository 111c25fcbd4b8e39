// The building blocks of the settings window's grouped forms, as a GNOME app draws them: a page of sections,
// each a bold heading over a framed list box of rows with a dim footer below, toggle rows with a caption,
// labelled value rows and captions. The app's few style additions come from one CSS provider.
#pragma once

#include <gtk/gtk.h>

namespace zembrio::form {

// Loads the app's CSS provider on the default screen, once; later calls do nothing.
void installAppStyle();

// A vertical page with the window's 12-pixel edge and 18 pixels between sections, `width` pixels wide
// (0 leaves the width to the content). Pages are what the settings window's stack holds.
GtkBox* page(int width);

struct Section {
    GtkBox* box = nullptr; // heading, list and footer; what `setSensitive` dims
    GtkListBox* list = nullptr;
};

// A section appended to `page`; `heading` and `footer` may be null.
Section section(GtkBox* page, const char* heading, const char* footer = nullptr);

// A row holding `content`, not activatable, appended to the section's list; returns the row.
GtkListBoxRow* addRow(const Section&, GtkWidget* content);

// A row with `title` at the start and `value` at the end.
GtkListBoxRow* addLabelledRow(const Section&, const char* title, GtkWidget* value);

struct ToggleRow {
    GtkListBoxRow* row = nullptr;
    GtkSwitch* toggle = nullptr;
};

// A row with `title` and, when given, `caption` below it at the start and a switch at the end. The row's
// sensitivity greys out the title, the caption and the switch together.
ToggleRow addToggleRow(const Section&, const char* title, const char* caption = nullptr);

// A caption: smaller, dim, wrapping text aligned to the start.
GtkWidget* caption(const char* text);

// A caption in the theme's error colour, for what went wrong with the control above it.
GtkWidget* errorCaption(const char* text);

} // namespace zembrio::form
