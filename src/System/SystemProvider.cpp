// The default action of a data source: there is none.
#include "System/SystemProvider.h"

namespace zembrio {

void SystemProvider::perform(const std::string& action, const Json&, const ActionCaller&, ActionCallback done)
{
    done(failure(SystemError::unknownAction(name(), action)));
}

} // namespace zembrio
