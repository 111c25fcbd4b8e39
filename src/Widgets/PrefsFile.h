// The preferences document: every copy's saved state and a few document-wide values, with its one reader and
// one writer ("widget-settings.json", and the mood controller's saved arrangement in the same format).
#pragma once

#include "Support/DocumentFile.h"
#include "Support/Json.h"
#include "Support/Result.h"
#include "Widgets/WidgetPrefs.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zembrio {

struct PrefsFileLoad;

struct PrefsFile {
    std::map<std::string, WidgetPrefs> widgets; // by copy id
    bool allHidden { false };
    std::map<std::string, std::string> stackActive; // stack id to the copy id shown
    // Every copy's state just before the last automatic arrangement, and just after it.
    std::optional<std::map<std::string, WidgetPrefs>> lastArrange;
    std::optional<std::map<std::string, WidgetPrefs>> lastArrangeResult;

    // Each key is optional (absent or null keeps the default); a key of the wrong type anywhere inside fails
    // the whole document, naming the key's path. Unknown keys are ignored.
    static Result<PrefsFile> decode(const Json&);
    // "widgets", "allHidden" and "stackActive" always; the arrangement maps only when present.
    Json encode() const;

    // The document at the path, telling a missing file (Missing) from one that cannot be read, is not JSON or
    // does not decode as a document (Unreadable); in both cases the file is the empty document. Logs nothing.
    static PrefsFileLoad read(const std::filesystem::path&);
    // The document at the path, or the empty document whatever kept it from being read.
    static PrefsFile load(const std::filesystem::path&);
    // Writes the document atomically (pretty, sorted keys, folder created, mode 0600). Writes nothing and
    // fails when the document holds a number that JSON cannot (not finite), or with the writer's sentence.
    // Logs nothing: the caller decides.
    Status save(const std::filesystem::path&) const;

    bool operator==(const PrefsFile&) const = default;
};

struct PrefsFileLoad {
    PrefsFile file;
    DocumentState state { DocumentState::Missing };
};

} // namespace zembrio
