// The call rules of every widget page owner: calls and deliveries reach the page only after it has reported
// "ready" since its last load; earlier ones are dropped, never queued or retried, because each "ready" is
// followed by the owner's whole state again.
#pragma once

#include "Platform/WebPage.h"

#include <string>

namespace zembrio {

class PageCalls {
public:
    explicit PageCalls(WebPage& page)
        : m_page(page)
    {
    }

    // Marks the page not ready, then loads the address.
    void load(const std::string& url);
    // The page reported "ready".
    void markReady() { m_ready = true; }
    // The page is loading again by other means, or its web process ended.
    void markNotReady() { m_ready = false; }
    bool isReady() const { return m_ready; }

    // Makes the call when the page is ready and gives true; otherwise drops it (the completion never runs)
    // and gives false.
    bool call(
        const std::string& script, const Json& arguments = Json::object(), WebPage::CallCompletion = {});
    // The same for a delivery, which keeps its place among the calls.
    bool deliver(const std::string& functionPath, const Json& argument, WebPage::DeliveryCompletion = {});

private:
    WebPage& m_page;
    bool m_ready { false };
};

} // namespace zembrio
