// A workspace for tests that opens nothing and records every address it was asked to open and every file
// it was asked to show.
#pragma once

#include "Platform/Workspace.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zembrio {

class RecordingWorkspace final : public Workspace {
public:
    void open(const std::string& address) override { m_opened.push_back(address); }
    void reveal(const std::filesystem::path& file) override { m_revealed.push_back(file); }

    // The addresses in the order they came.
    const std::vector<std::string>& opened() const { return m_opened; }
    // The files shown, in the order they came.
    const std::vector<std::filesystem::path>& revealed() const { return m_revealed; }

private:
    std::vector<std::string> m_opened;
    std::vector<std::filesystem::path> m_revealed;
};

} // namespace zembrio
