// The workspace over GIO's default handlers for URI schemes and the file manager's bus interface.
#pragma once

#include "Platform/Workspace.h"

namespace zembrio {

class GioWorkspace final : public Workspace {
public:
    // The scheme is lower-cased first, since handlers are registered under lower-case scheme names.
    void open(const std::string& address) override;
    // Through the file manager's ShowItems call on the session bus; the folder is opened instead when no
    // file manager answers.
    void reveal(const std::filesystem::path&) override;
};

} // namespace zembrio
