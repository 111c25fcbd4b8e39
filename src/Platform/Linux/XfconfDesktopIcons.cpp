// The desktop's icons through xfconfd's GetProperty and SetProperty.
#include "Platform/Linux/XfconfDesktopIcons.h"

#include "Support/Log.h"

#include <limits>

namespace zembrio {

namespace {

constexpr const char* service = "org.xfce.Xfconf";
constexpr const char* objectPath = "/org/xfce/Xfconf";
constexpr const char* interface = "org.xfce.Xfconf";
constexpr const char* channel = "xfce4-desktop";
constexpr const char* property = "/desktop-icons/style";

constexpr const char* notTaken = "The Xfce settings service (xfconfd) did not take the change to the desktop "
                                 "icons.";

// The style in a GetProperty reply; nothing for a missing property, a failed call or a value that is not
// a whole number.
std::optional<std::int64_t> styleOf(const SystemBus::Reply& reply)
{
    if (!reply || !reply->is_array() || reply->size() != 1 || !(*reply)[0].is_number_integer())
        return std::nullopt;
    if ((*reply)[0].is_number_unsigned())
        return (*reply)[0].get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())
            ? std::nullopt
            : std::optional<std::int64_t>((*reply)[0].get<std::int64_t>());
    return (*reply)[0].get<std::int64_t>();
}

// The style to show again: the one kept from before hiding when it is an int32 other than "no icons", else
// the files style.
std::int32_t styleToShow(std::optional<std::int64_t> kept)
{
    if (!kept || *kept == XfconfDesktopIcons::noIcons || *kept < std::numeric_limits<std::int32_t>::min()
        || *kept > std::numeric_limits<std::int32_t>::max())
        return XfconfDesktopIcons::fileIcons;
    return std::int32_t(*kept);
}

} // namespace

XfconfDesktopIcons::XfconfDesktopIcons(SystemBus& sessionBus, UserDefaults& defaults)
    : m_bus(sessionBus)
    , m_defaults(defaults)
{
    // The signals carry the channel and the property, which this bus does not hand on: any change reads the
    // style again, at most one read at a time.
    auto reread = [self = m_weakFactory.handle()] {
        if (auto* icons = self.get())
            icons->read();
    };
    m_changes = m_bus.subscribe(service, interface, "PropertyChanged", reread);
    m_removals = m_bus.subscribe(service, interface, "PropertyRemoved", reread);
    read();
}

void XfconfDesktopIcons::read()
{
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    m_bus.call({ service, objectPath, interface, "GetProperty", { channel, property } },
        [self = m_weakFactory.handle()](SystemBus::Reply reply) {
            auto* icons = self.get();
            if (!icons)
                return;
            icons->m_reading = false;
            icons->setStyle(styleOf(reply));
            if (std::exchange(icons->m_readAgain, false))
                icons->read();
        });
}

void XfconfDesktopIcons::setStyle(std::optional<std::int64_t> style)
{
    if (style == m_style)
        return;
    bool wasHidden = areHidden();
    m_style = style;
    if (areHidden() != wasHidden)
        hiddenChanged.emit();
}

void XfconfDesktopIcons::setHidden(bool hidden, std::function<void(Status)> done)
{
    if (!hidden) {
        writeStyle(styleToShow(m_defaults.integerValue(shownStyleKey)), std::move(done));
        return;
    }
    // The style shown now is read fresh, so that showing again restores it.
    m_bus.call({ service, objectPath, interface, "GetProperty", { channel, property } },
        [self = m_weakFactory.handle(), done = std::move(done)](SystemBus::Reply reply) mutable {
            auto* icons = self.get();
            if (!icons)
                return;
            if (auto style = styleOf(reply); style && *style != noIcons) {
                if (auto kept = icons->m_defaults.set(shownStyleKey, *style); !kept)
                    logLine("couldn't keep the desktop icon style: ", kept.error());
            }
            icons->writeStyle(noIcons, std::move(done));
        });
}

void XfconfDesktopIcons::writeStyle(std::int32_t style, std::function<void(Status)> done)
{
    m_bus.call(
        { service, objectPath, interface, "SetProperty", { channel, property, BusVariantInt32 { style } } },
        [self = m_weakFactory.handle(), style, done = std::move(done)](SystemBus::Reply reply) {
            auto* icons = self.get();
            if (!icons)
                return;
            if (!reply)
                return done(failure(notTaken));
            if (style != noIcons && icons->m_defaults.has(shownStyleKey)) {
                if (auto forgotten = icons->m_defaults.remove(shownStyleKey); !forgotten)
                    logLine("couldn't forget the desktop icon style: ", forgotten.error());
            }
            icons->setStyle(style);
            done({});
        });
}

} // namespace zembrio
