// The "AI Widgets" folder of the widgets folder, where the agent tools and the builder save the widgets they
// make: each in a free folder of its own, off the desktop until something places it.
#pragma once

#include "Support/Result.h"
#include "Widgets/Widget.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zembrio {

class WidgetStore;

namespace AIWidgetsFolder {

inline constexpr const char* name = "AI Widgets";

// Makes a new widget in the AI folder: a free folder named after the slug of the name with ".widget", whose
// entry file is the entry name. The widget's preferences say it is off before anything is written, so the
// store never shows it when it finds it; then `fill` puts the files into the folder (which it makes), and a
// rescan lists the widget. Gives the widget, none when the store does not list it, or fill's failure (the
// preferences written stay).
Result<std::optional<Widget>> add(WidgetStore&, const std::string& name, const std::string& entryName,
    const std::function<Status(const std::filesystem::path& folder)>& fill);

} // namespace AIWidgetsFolder

} // namespace zembrio
