// The ready gate in front of a widget page's calls.
#include "Platform/PageCalls.h"

namespace zembrio {

void PageCalls::load(const std::string& url)
{
    // Cleared before the load starts, because a markReady() arriving while load() runs would
    // otherwise be overwritten and later calls dropped.
    m_ready = false;
    m_page.load(url);
}

bool PageCalls::call(const std::string& script, const Json& arguments, WebPage::CallCompletion completion)
{
    if (!m_ready)
        return false;
    m_page.callAsyncFunction(script, arguments, std::move(completion));
    return true;
}

bool PageCalls::deliver(
    const std::string& functionPath, const Json& argument, WebPage::DeliveryCompletion completion)
{
    if (!m_ready)
        return false;
    // Forwarded at once, as in call(), with no buffer here, so m_page receives calls and
    // deliveries in the order they were made.
    m_page.deliver(functionPath, argument, std::move(completion));
    return true;
}

} // namespace zembrio
