// Staging one widget from outside the widgets folder (a file, a zip, pasted text) in a private folder of the
// temporary folder before anything is installed, and the questions asked of widget source text: is it a
// widget, which part of an AI reply is the code, which folder name fits a title, does it run commands, use
// the network or the user's files, which hosts and which name it declares.
#pragma once

#include "Support/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

// A widget in its staging folder "zembrio-import-<UUID>".
struct StagedWidget {
    std::filesystem::path root; // the staging folder
    std::string folderName; // the widget folder inside root; ends in ".widget"
    std::string entry; // the entry file, relative to the widget folder
    bool usesShell { false };
    std::string source; // the entry's text; empty when it is not UTF-8
    // Entries of a zip that were not written: links, devices and pipes.
    std::vector<std::string> skipped;

    std::filesystem::path folder() const { return root / folderName; }
    // The entry relative to root, as the preview renderer takes it.
    std::string entryPath() const { return folderName + "/" + entry; }
};

namespace WidgetImport {

inline constexpr const char* emptyText = "There's no widget code to import.";
inline constexpr const char* notAWidgetText
    = "This doesn't look like a widget. It needs a render function (export const render = …).";
inline constexpr const char* notTextOrZipText = "The file isn't text or a zip.";
inline constexpr const char* couldNotUnpackText = "Couldn't unpack the widget.";
// Files larger than this are not staged.
inline constexpr std::uintmax_t maximumFileSize = 50 * 1024 * 1024;

// Every stage operation makes a new staging folder and, when it fails, removes it again: a failure leaves
// nothing in the temporary folder. Failures are the sentences shown to the user.

// A file told apart by content: a zip when it begins with "PK", else UTF-8 widget code.
Result<StagedWidget> stage(const std::filesystem::path& file);
// Text, from which the code is extracted first; the folder is named by the suggested name when one is
// given (an empty one included), else by the code's meta name, else "widget".
Result<StagedWidget> stageCode(std::string_view text, const std::optional<std::string>& suggestedName);
// A zip, whose widget root is found by the installer's rules, the name being the fallback.
Result<StagedWidget> stageZip(const std::filesystem::path& zip, const std::string& name);

// Moves the staged widget to a free name in the widgets folder's "Imported" (made when missing) and
// removes the staging folder; on failure the staging folder stays for the caller's cancel.
Result<std::filesystem::path> install(const StagedWidget&, const std::filesystem::path& widgetsFolder);
// Removes the staging folder of an import that was not installed.
void discard(const StagedWidget&);

// The longest fenced block (in user-perceived characters; the first of equal ones), or the text unchanged
// when it holds none.
std::string extractCode(std::string_view text);
bool looksLikeWidget(std::string_view code);
// What the agent tools and the builder answer for code that looksLikeWidget refuses.
inline constexpr const char* notAWidget = "That isn't a widget: it needs `export const render = …`.";
// Only "a"-"z", "0"-"9" and "-", never empty, at most 40 characters.
std::string slug(std::string_view name);
bool usesShell(std::string_view code);
bool usesNetwork(std::string_view code);
bool usesFiles(std::string_view code);
// The hosts of the first `network: [...]` list, normalised as NetworkAccess does.
std::vector<std::string> declaredHosts(std::string_view code);
// The `name` of the `meta` object: 1 to 60 characters without quotes or line feeds.
std::optional<std::string> metaName(std::string_view code);

} // namespace WidgetImport

} // namespace zembrio
