// JSON documents on disk: the atomic writer every document goes through, the tolerant reader, and the setting
// aside of a document that cannot be read, so that the next save does not destroy it.
#pragma once

#include "Support/Json.h"
#include "Support/Result.h"

#include <chrono>
#include <filesystem>
#include <string_view>

namespace zembrio {

enum class DocumentStyle {
    Pretty, // two-space indents, sorted keys
    Compact, // no white space
};

struct DocumentWriteOptions {
    DocumentStyle style { DocumentStyle::Pretty };
};

// Replaces the file atomically with the given bytes: the parent folder is created (new folders 0700), the
// bytes go to a temporary file in the same folder, are flushed to disk, and the temporary file is renamed
// over the file, which ends up with mode 0600. On failure the file is left as it was, no temporary file stays
// behind, and the error is a whole sentence ("Couldn't save “name”: reason.", or why the folder could not be
// made). With WriteFailure::ReasonOnly a failure to write the file gives only the reason ("Permission
// denied."), for a caller whose own sentence names what could not be saved.
enum class WriteFailure { NamingTheFile, ReasonOnly };
Status writeFileAtomically(
    const std::filesystem::path&, std::string_view contents, WriteFailure = WriteFailure::NamingTheFile);

// Writes the value as a JSON document through writeFileAtomically.
Status writeDocument(const std::filesystem::path&, const Json&, DocumentWriteOptions = {});

enum class DocumentState {
    Missing, // no file (or no folder) at the path
    Unreadable, // something is there but could not be read, or is not one complete JSON value
    Loaded,
};

struct DocumentRead {
    DocumentState state { DocumentState::Missing };
    Json value; // the document when Loaded, else null

    bool loaded() const { return state == DocumentState::Loaded; }
};

// Reads and parses the file. Anything but a regular file (or a link to one) is Unreadable, and the file is
// opened without waiting, so a named pipe in the document's place cannot stall the reader.
DocumentRead readDocument(const std::filesystem::path&);

// Removes the temporary files that writeFileAtomically makes for this document (".<name>.tmp-" and six
// letters or digits, in its folder), left behind when a save was killed before its rename. Only regular
// files go. Each owner of a document calls it once, when it first reads the document: the app runs once per
// user and saves on its main thread, so no save of its own is under way then.
void removeStaleTemporaries(const std::filesystem::path&);

// The name an unreadable file is moved to at the given time: "<name>.unreadable-20261221T213000Z" (UTC).
std::filesystem::path unreadableAsidePath(
    const std::filesystem::path&, std::chrono::system_clock::time_point);

// Renames an unreadable file aside (see unreadableAsidePath; a further "-2", "-3", ... keeps an earlier one)
// and logs one line saying so. Returns the new path, or a whole sentence when the rename failed (the file
// then stays where it was).
Result<std::filesystem::path> setAsideUnreadable(const std::filesystem::path&);

} // namespace zembrio
