// The zembrio executable. Until the desktop surfaces land it finds the widgets in the widgets folder and the
// community folder and lists them, so a user can see what Zembrio will show.
#include "Gallery/CommunityWidgets.h"
#include "Support/AppPaths.h"
#include "Support/UserDefaults.h"
#include "Widgets/WidgetDiscovery.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace zembrio;

namespace {

void list(const char* title, const std::filesystem::path& root, Widget::Source source)
{
    auto widgets = WidgetDiscovery::scan(root, source);
    std::printf("%s: %s (%zu widgets)\n", title, AppPaths::displayPath(root).c_str(), widgets.size());
    for (const auto& widget : widgets) {
        const char* note = widget.kind == Widget::Kind::legacy ? "  [not supported]" : "";
        std::printf("  %-32s %s%s\n", widget.name().c_str(), widget.relativePath.c_str(), note);
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("Usage: zembrio\nLists the widgets Zembrio finds in its widgets folder.\n");
            return 0;
        }
    }

    UserDefaults defaults(AppPaths::defaultsFile());
    auto stored = defaults.stringValue("widgetsFolder");
    std::filesystem::path folder = stored ? std::filesystem::path(*stored) : AppPaths::defaultWidgetsFolder();

    list("Widgets folder", folder, Widget::Source::user);
    list("Community widgets", AppPaths::supportDirectory() / CommunityWidgets::folderName, Widget::Source::community);
    return 0;
}
