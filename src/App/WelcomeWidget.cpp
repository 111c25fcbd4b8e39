// Installing the welcome widget.
#include "App/WelcomeWidget.h"

#include "Support/AppPaths.h"
#include "Support/DocumentFile.h"
#include "Support/Log.h"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace zembrio::WelcomeWidget {

void install(const fs::path& folder, const fs::path& source)
{
    (void)AppPaths::ensureDirectory(folder);
    std::error_code error;
    auto file = folder / fileName;
    // The path itself is examined, not what a link points to, so even a dangling symbolic link
    // counts as something already there. A status that cannot be read is not `not_found` either,
    // so in doubt nothing is written.
    if (fs::symlink_status(file, error).type() != fs::file_type::not_found)
        return;

    std::ifstream input(source, std::ios::binary);
    if (!input) {
        logLine("the welcome widget is missing: ", source.string());
        return;
    }
    std::string text { std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>() };
    (void)writeFileAtomically(file, text);
}

} // namespace zembrio::WelcomeWidget
