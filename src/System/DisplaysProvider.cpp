// The displays payload.
#include "System/DisplaysProvider.h"

#include "System/PayloadValues.h"

namespace zembrio {

// Answers each sample from the display list as it stands at that moment, calling back before
// sample returns, so nothing is cached and no thread is involved. Between start and stop, the held
// connection passes the list's change signal to the context's refresh.
DisplaysProvider::DisplaysProvider(DisplayList& displays)
    : m_displays(displays)
{
}

DisplaysProvider::~DisplaysProvider() = default;

void DisplaysProvider::start(ProviderContext context)
{
    m_changed = m_displays.changed.connect(std::move(context.refresh));
}

// Only this source's listener leaves: the desktop's screens listen to the same list.
void DisplaysProvider::stop()
{
    m_changed.reset();
}

void DisplaysProvider::sample(SampleCallback done)
{
    done(payload(m_displays.displays()));
}

Json DisplaysProvider::payload(const std::vector<DisplayInfo>& displays)
{
    // Made an array up front, so that no screens give [] and not null.
    Json list = Json::array();
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const DisplayInfo& display = displays[i];
        // A refreshRate of 0 or less gives way to maximumFramesPerSecond: 0 with a maximum of 60
        // is sent as 60.
        list.push_back({
            { "id", display.key },
            { "name", display.name },
            { "width", display.width },
            { "height", display.height },
            { "pixelWidth", js(display.pixelWidth) },
            { "pixelHeight", js(display.pixelHeight) },
            { "scale", display.scale },
            { "refreshRate", display.refreshRate > 0 ? display.refreshRate : display.maximumFramesPerSecond },
            { "isMain", i == 0 },
            { "isBuiltIn", display.builtIn },
        });
    }
    return Json { { "displays", list } };
}

} // namespace zembrio
