// The one table of texts that name the Mac and what this Linux build says in their place.
#include "Support/PlatformTexts.h"

namespace zembrio {

std::string_view platformText(std::string_view macText)
{
    if (!usesLinuxTexts)
        return macText;
    for (const auto& entry : platformSentences) {
        if (entry.macText == macText)
            return entry.linuxText;
    }
    return macText;
}

} // namespace zembrio
