// The form section that lists the hidden-element rules of a copy's web site that apply to the copy: each
// with a switch, a scope menu (this widget only, or every widget showing the site) and a delete button, and
// "Show All", which drops the copy's own rules. It adds no rules; the page's context menu does.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace zembrio {

class HiddenElements;

inline constexpr const char* hiddenElementsExplanation
    = "Right-click the page and choose <b>Hide Elements</b>, then click anything you don't want to see: "
      "sidebars, banners, \u201cWho to follow\u201d";

// Appends the section to the page; it follows every change of the store while it lives. The store must
// outlive it.
GtkWidget* addHiddenElementsSection(GtkBox* page, std::string site, std::string widget, HiddenElements&);

} // namespace zembrio
