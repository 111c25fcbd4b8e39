// Zip archives in process through libarchive: unpacking a widget archive that came from outside into a folder
// without letting any of it land elsewhere, and packing a folder (the community collection at build time).
#pragma once

#include "Support/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zembrio::ZipArchive {

// What an archive may unpack to: bounds against an archive made to fill the disk.
struct Limits {
    std::uint64_t maximumBytes { 512ull * 1024 * 1024 }; // uncompressed, all files together
    std::size_t maximumEntries { 20000 };
    std::size_t maximumDepth { 32 }; // path components of one entry
};

struct Unpacked {
    // The entries left out because they are no file or folder: hard and symbolic links, devices and pipes,
    // by their paths in the archive.
    std::vector<std::string> skipped;
};

// Unpacks the zip into the folder, which must exist. Only files and folders are written, with libarchive's
// secure extraction (no "..", no absolute paths, nothing written through a link); an entry whose path is
// absolute or holds "..", or an archive over the limits, fails the whole unpack before anything of that
// entry is written, and the caller removes the folder. Nothing is written over: of a path named twice the
// first entry stays. Fails with a sentence that says why, without a
// leading "Couldn't unpack".
Result<Unpacked> unpack(const std::filesystem::path& zip, const std::filesystem::path& folder, Limits = {});

// Writes a zip of the folder's items, each under its own name at the archive's root, in name order, with
// files compressed; links and anything else that is no file or folder are left out. The zip is written to a
// temporary file beside it and renamed into place.
Status pack(const std::filesystem::path& folder, const std::filesystem::path& zip);

} // namespace zembrio::ZipArchive
