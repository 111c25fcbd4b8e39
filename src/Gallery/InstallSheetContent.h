// What the "Add Widget" sheet shows of a pending import, as texts and flags that its window lays out: the
// title and the meta lines, the preview area, the error, shell and network boxes, and the add button.
#pragma once

#include "Gallery/ImportCoordinator.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

struct InstallSheetContent {
    static constexpr const char* gettingTitle = "Getting widget";
    static constexpr const char* renderingText = "Rendering preview";
    static constexpr const char* problemTitle = "This widget has a problem";
    static constexpr const char* copyTitle = "Copy Error for AI";
    static constexpr const char* copiedTitle = "Copied \u2014 paste it into your AI chat";
    static constexpr const char* shellTitle = "This widget runs commands on your Mac";
    static constexpr const char* shellUnusedText
        = "It uses shell commands, but didn't run any while previewing.";
    static constexpr const char* trustText = "Only add widgets from sources you trust.";
    static constexpr const char* networkTitle = "Loads data from the internet";
    static constexpr const char* networkLimitText = "It can't reach any other site.";
    static constexpr const char* cancelTitle = "Cancel";
    static constexpr const char* addTitle = "Add to Desktop";
    static constexpr const char* addAnywayTitle = "Add Anyway";
    static constexpr std::size_t shownCommands = 4;
    static constexpr std::size_t shownHosts = 6;

    enum class PreviewArea { Image, Rendering, Warning };

    struct ErrorBox {
        std::vector<std::string> errors; // the preview's, else the failure alone
        std::string text; // the errors with an empty line between them
        bool offersCopy { false }; // only with a staged widget, whose source goes into the report
        bool operator==(const ErrorBox&) const = default;
    };
    struct ShellBox {
        std::vector<std::string> commands; // the first attempted ones
        std::optional<std::string> note; // when none was attempted
        bool operator==(const ShellBox&) const = default;
    };

    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> details; // "by Ann · v1.2 · Medium"
    std::optional<std::string> settingsLine; // "You can change: City, Units"
    PreviewArea previewArea { PreviewArea::Warning };
    std::optional<ErrorBox> errorBox;
    std::optional<ShellBox> shellBox;
    std::optional<std::string> hosts; // "any website, api.example.com"
    std::string primaryTitle;
    bool primaryEnabled { false };

    // The content for a pending import; the add button also waits while an install is under way.
    static InstallSheetContent of(const Pending&, bool installing = false);
    // Each word with its first letter in capitals: "small" as "Small".
    static std::string capitalisedWords(std::string_view);

    bool operator==(const InstallSheetContent&) const = default;
};

} // namespace zembrio
