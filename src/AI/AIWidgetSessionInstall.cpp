// Installing a builder session's draft as a widget, applying it to the copy being changed, and undoing that.
#include "AI/AIWidgetSession.h"

namespace zembrio {

void AIWidgetSession::install(MenuBar)
{
}

void AIWidgetSession::apply()
{
}

void AIWidgetSession::undo()
{
}

void AIWidgetSession::setInstalledID(std::optional<std::string>)
{
}

void AIWidgetSession::setAppliedVersion(std::optional<int>)
{
}

void AIWidgetSession::setUndoAction(std::function<void()>)
{
}

void AIWidgetSession::installNew(MenuBar)
{
}

void AIWidgetSession::updateInstalled(const std::string&)
{
}

void AIWidgetSession::approve(const Widget&, const std::string&, std::function<void(bool)>)
{
}

} // namespace zembrio
