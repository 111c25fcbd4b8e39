// Paths that widgets write (absolute, "~", or relative to the home folder) turned into absolute paths, and
// the direct contents of a folder listed as payload entries: sorted, cut to a limit, hidden files left out.
#pragma once

#include "Support/Json.h"
#include "Support/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zembrio::FolderListing {

// What a listing asks for.
struct Options {
    std::int64_t limit { 200 }; // most entries returned; a negative value counts as 0
    bool showHidden { false }; // false leaves names that begin with "." out
    std::string sort { "modified" }; // "name", "size", "added"; any other text sorts by modification date
};

// Why a folder could not be listed. The path is the caller's, before resolution.
struct Failure {
    enum class Case { NotAFolder, NotAllowed, Other };
    Case kind;
    std::string detail; // the path as the caller wrote it, or the system's message for `other`

    // The text callers show: path + " isn't a folder.", the sentence that the system refused the read, or
    // the message itself.
    std::string description() const;
    bool operator==(const Failure&) const = default;
};

struct Listing {
    Json entries
        = Json::array(); // entry objects: "name", "path", "isFolder", "size", "modified", "kind", "ext"
    std::int64_t total { 0 }; // entries in the folder, hidden ones left out, before the limit

    bool operator==(const Listing&) const = default;
};

// The absolute path a widget's path names; never fails. A leading "~" (or "~user") is expanded, and a path
// that does not begin with "/" is taken inside the home folder. A path written inside the home folder whose
// first folder is one of the well-known ones (Desktop, Documents, Downloads, Music, Pictures, Movies or
// Videos, Public, Templates) names the XDG user folder of that kind, as ~/.config/user-dirs.dirs (under
// $XDG_CONFIG_HOME) sets it. Nothing else is done: ".." and symbolic links stay as written, and nothing is
// checked to exist. The empty text is the home folder followed by "/".
std::filesystem::path resolve(std::string_view path);

// The direct contents of the folder at the resolved path, sorted by the options' key (stable; "name" in
// file-manager order, "size" largest first with equal sizes by name, "added" and the modification date
// newest first), at most `limit` of them. Fails with `notAllowed` for a folder the system refuses to read,
// `notAFolder` when nothing is there or it is not a folder (links followed), and `other` for any other read
// error. An entry whose details cannot be read is still listed, as a file of size 0 dated in year 1 with an
// empty kind.
Result<Listing, Failure> list(std::string_view path, const Options& options = {});

} // namespace zembrio::FolderListing
