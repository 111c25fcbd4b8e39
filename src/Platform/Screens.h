// The displays connected now, as the widget library needs them: their keys and which one is the main one.
#pragma once

#include <string>
#include <vector>

namespace zembrio {

struct ScreenInfo {
    std::string displayKey; // the key per-display positions are stored under
    bool isMain { false };
    bool operator==(const ScreenInfo&) const = default;
};

class ScreenProvider {
public:
    virtual ~ScreenProvider() = default;
    virtual std::vector<ScreenInfo> screens() const = 0;
};

} // namespace zembrio
