// The "displays" source: the connected screens with their keys, names, sizes in points and pixels, scale,
// refresh rate and whether each is the main or a built-in screen. Sampled when it starts and whenever the
// screen configuration changes; never on a timer.
#pragma once

#include "Platform/DisplayList.h"
#include "System/SystemProvider.h"

namespace zembrio {

class DisplaysProvider final : public SystemProvider {
public:
    explicit DisplaysProvider(DisplayList&);
    ~DisplaysProvider() override;

    std::string name() const override { return "displays"; }
    void start(ProviderContext) override;
    void stop() override;
    void sample(SampleCallback) override;

    // {"displays": [...]}: one dictionary per screen in the list's order, the first one the main screen.
    static Json payload(const std::vector<DisplayInfo>&);

private:
    DisplayList& m_displays;
    Connection m_changed;
};

} // namespace zembrio
