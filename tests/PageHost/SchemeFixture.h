// A tiny runtime folder, widgets and community folders, and files and links outside them, in a real
// temporary folder, for the scheme handler's tests.
#pragma once

#include "Bridge/WidgetSchemeHandler.h"
#include "TestSupport.h"

namespace zembrio::testing {

// The constructor lays out a small tree on disk, and the accessors then hand out paths into it, so
// a test builds one fixture and points a handler at its folders. The entries mix files that a
// route can serve with near misses that it has to refuse, such as links that leave a root and a
// folder that merely sits beside one.
class SchemeFixture {
public:
    SchemeFixture()
    {
        namespace fs = std::filesystem;
        const fs::path& root = m_folder.path();
        for (const char* folder : { "runtime", "runtime/sub", "widgets/My Tools", "widgets/folder",
                 "widgets/assets", "community/Weather.widget", "outside", "widgets-evil" })
            fs::create_directories(root / folder);
        writeText(root / "runtime/index.html", "<!doctype html><title>runtime</title>");
        writeText(root / "runtime/app.js", "export const answer = 42;\n");
        writeText(root / "runtime/style.css", "body { margin: 0 }\n");
        writeText(root / "runtime/sub/inner.js", "// not flat\n");
        writeText(root / "widgets/Clock.jsx", "export const meta = { name: \"Clock\" };\n");
        writeText(root / "widgets/My Tools/cpu meter.jsx", "export default () => null;\n");
        // The length is given because the bytes hold a NUL: built from the literal alone, the
        // string would stop after 8 bytes instead of 10.
        writeText(root / "widgets/assets/logo.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
        writeText(root / "widgets/notes.txt", "notes\n");
        writeText(root / "widgets/empty.json", "");
        writeText(root / "community/Weather.widget/index.jsx", "export const meta = {};\n");
        writeText(root / "outside/secret.txt", "secret\n");
        // The folder name starts with "widgets", so a check that only compares the beginning of
        // the path text would count this file as inside the widgets folder.
        writeText(root / "widgets-evil/x.jsx", "evil\n");
        fs::create_symlink(root / "outside/secret.txt", root / "widgets/link-out.txt");
        fs::create_symlink(root / "outside", root / "widgets/linked-folder");
        fs::create_symlink(root / "widgets/Clock.jsx", root / "widgets/link-in.jsx");
        fs::create_symlink(root / "outside/secret.txt", root / "runtime/escape.txt");
    }

    const std::filesystem::path& root() const { return m_folder.path(); }
    std::filesystem::path runtimeFolder() const { return root() / "runtime"; }
    WidgetSchemeHandler::Roots roots() const
    {
        return { { "widgets", root() / "widgets" }, { "community", root() / "community" } };
    }

private:
    TemporaryFolder m_folder;
};

} // namespace zembrio::testing
