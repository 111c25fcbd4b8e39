// The do-nothing forms of the subsystems the app starts that are not built yet, each named NotBuiltYet…: the
// launch runs its whole order today, and a subsystem replaces its form here when it lands.
#pragma once

#include "App/AppServices.h"
#include "Desktop/DesktopSurfaceServices.h"

#include <string>

namespace zembrio {

// Says in the log what was opened, so that an opened file or link is not lost without a word.
class NotBuiltYetImportRouter final : public ImportRouter {
public:
    void importLink(const std::string& url) override;
    void importFile(const std::filesystem::path&, RemoveAfterInstall) override;
};

class NotBuiltYetAppService final : public AppService {
public:
    void start() override { }
};

// Has no saved per-app settings, so it never listens.
class NotBuiltYetDesktopSurfaces final : public DesktopSurfaces {
public:
    void start() override { }
    void refreshAll() override { }
    void arrange(const std::string&, const std::string&, const std::vector<ScreenRect>&) override { }
    void undoArrange() override { }
    void resetToSavedPositions() override { }
    void setStaged(Staged, Animated) override { }
    std::size_t loadedWidgetCount() const override { return 0; }
};

// Every member set to its not-built-yet form, or to the built subsystem that needs nothing of the caller (the
// community library); no workspace and no desktop icons: the caller gives those. Nothing is captured,
// activated or moved.
AppServices notBuiltYetServices();

} // namespace zembrio
