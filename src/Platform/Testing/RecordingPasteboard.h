// A clipboard for tests that keeps every text put on it, in order.
#pragma once

#include "Platform/Pasteboard.h"

#include <string>
#include <vector>

namespace zembrio {

class RecordingPasteboard final : public Pasteboard {
public:
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

} // namespace zembrio
