// Photo tags read with gexiv2.
#pragma once

#include "Platform/PhotoMetadata.h"

namespace zembrio {

class Gexiv2PhotoMetadata final : public PhotoMetadata {
public:
    // Initialises exiv2 (its XMP parser must be set up once before threads use it). Main thread.
    Gexiv2PhotoMetadata();

    std::optional<Tags> read(const std::filesystem::path&) override;
};

} // namespace zembrio
