// The set-up the gallery's tests share: a temporary folder of the test's own, also standing as the system's
// temporary folder, so that a test sees every working folder left behind.
#pragma once

#include "TestSupport.h"
#include "ZipFixtures.h"

#include <gtest/gtest.h>

namespace zembrio::testing {

class GalleryTest : public ::testing::Test {
protected:
    GalleryTest()
        : m_temporary((std::filesystem::create_directories(m_folder.path() / "tmp"), m_folder.path() / "tmp"))
    {
        m_environment.set("TMPDIR", m_temporary.string());
    }

    const std::filesystem::path& root() const { return m_folder.path(); }
    const std::filesystem::path& temporary() const { return m_temporary; }
    // What is left in the temporary folder.
    std::set<std::string> leftovers() const { return m_folder.names(m_temporary); }

    std::filesystem::path zipOf(const std::string& name, const std::vector<ZipItem>& items) const
    {
        auto zip = root() / name;
        writeZip(zip, items);
        return zip;
    }

private:
    TemporaryFolder m_folder;
    std::filesystem::path m_temporary;
    ScopedEnvironment m_environment;
};

} // namespace zembrio::testing
