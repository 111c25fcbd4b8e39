// The desktop layer: screens, store callbacks, session states and the pointer.
#include "Desktop/DesktopLayer.h"

namespace zembrio {

DesktopLayer::DesktopLayer(WidgetStore& store, DesktopServices services, DesktopCollaborators collaborators)
    : m_store(store)
    , m_services(std::move(services))
    , m_collaborators(std::move(collaborators))
    , m_self(std::make_shared<DesktopLayer*>(this))
{
    m_collaborators.fillMissing();
}

DesktopLayer::~DesktopLayer() = default;

void DesktopLayer::start() { }

void DesktopLayer::refreshAll() { }

std::size_t DesktopLayer::loadedWidgetCount() const
{
    std::size_t count = 0;
    for (const auto& [key, controller] : m_controllers)
        count += controller->loadedWidgetCount();
    return count;
}

void DesktopLayer::setStaged(bool, bool) { }

} // namespace zembrio
