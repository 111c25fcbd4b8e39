// A workspace for tests that opens nothing and records every address it was asked to open.
#pragma once

#include "Platform/Workspace.h"

#include <string>
#include <vector>

namespace zembrio {

class RecordingWorkspace final : public Workspace {
public:
    void open(const std::string& address) override { m_opened.push_back(address); }

    // The addresses in the order they came.
    const std::vector<std::string>& opened() const { return m_opened; }

private:
    std::vector<std::string> m_opened;
};

} // namespace zembrio
