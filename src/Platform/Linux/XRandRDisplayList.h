// The screens of the X display through XRandR: one entry per monitor, the primary one first, keyed by a
// UUID derived from the monitor's EDID. Without an X display there are no screens.
#pragma once

#include "Platform/DisplayList.h"

#include <memory>
#include <string>
#include <string_view>

namespace zembrio {

// Opens its own connection to the display named by $DISPLAY on first use. Main thread only.
class XRandRDisplayList final : public DisplayList {
public:
    XRandRDisplayList();
    ~XRandRDisplayList() override;
    XRandRDisplayList(const XRandRDisplayList&) = delete;
    XRandRDisplayList& operator=(const XRandRDisplayList&) = delete;

    std::vector<DisplayInfo> displays() override;

    // The key of a monitor: a UUID text (upper case, name-based from a SHA-1 digest) of its EDID, with the
    // connector name mixed in when another monitor has the same EDID; the decimal monitor number when it
    // has no EDID.
    static std::string displayKey(
        std::string_view edid, std::string_view connector, bool edidShared, int number);
    // The monitor name an EDID carries in its display-name descriptor, or nothing.
    static std::optional<std::string> edidName(std::string_view edid);

private:
    // Watches the X connection for screen changes while changed has listeners.
    void observersChanged(SignalObservers);

    class Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace zembrio
