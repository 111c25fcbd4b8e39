// The workspace over GIO's default handlers for URI schemes.
#pragma once

#include "Platform/Workspace.h"

namespace zembrio {

class GioWorkspace final : public Workspace {
public:
    // The scheme is lower-cased first, since handlers are registered under lower-case scheme names.
    void open(const std::string& address) override;
};

} // namespace zembrio
