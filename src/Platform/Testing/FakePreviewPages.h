// Offscreen preview pages for tests: each records its loads, calls, deliveries and snapshots, lets the test
// post messages as the page, ask for scheme answers and end the web process, and answers snapshots with
// the picture the test set.
#pragma once

#include "Platform/PreviewPage.h"
#include "Platform/Testing/FakeDesktopPlatform.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class FakePreviewPage {
public:
    FakePreviewPage(PreviewAppearance appearance, PreviewPage::Handlers handlers)
        : appearance(appearance)
        , m_handlers(std::move(handlers))
    {
    }

    // The runtime page posts a message (its JSON text) from its main frame; gives the reply, none while it
    // has not come.
    std::optional<PageReply> post(
        const std::string& body, FrameIdentity frame = { true, "zembrio://app/runtime/index.html" })
    {
        std::optional<PageReply> reply;
        if (destroyed)
            return reply;
        if (handlerRemoved) {
            // Nobody hears it: answered with nothing.
            return PageReply::none();
        }
        ++posted;
        m_handlers.receive({ body, std::move(frame), [&reply](PageReply answer) { reply = answer; } });
        return reply;
    }
    std::optional<PageReply> post(const char* body) { return post(std::string(body)); }
    std::optional<PageReply> post(const Json& body) { return post(body.dump()); }

    // The scheme handler's answer to a request of the page, when it came at once.
    std::optional<SchemeResponse> request(const std::string& url)
    {
        auto task = std::make_shared<Task>(url);
        if (!destroyed)
            m_handlers.answer(task);
        return task->response;
    }

    NavigationDecision decide(const NavigationAction& action) const { return m_handlers.decide(action); }

    void endProcess()
    {
        if (!destroyed && m_handlers.processEnded)
            m_handlers.processEnded();
    }

    RecordingWebPage webPage;
    PreviewAppearance appearance;
    bool orderedIn { false };
    int orderIns { 0 };
    int orderOuts { 0 };
    bool handlerRemoved { false };
    bool destroyed { false };
    int posted { 0 }; // messages that reached the owner

private:
    class Task final : public SchemeTask {
    public:
        explicit Task(std::string url)
            : m_url(std::move(url))
        {
        }
        const std::string& url() const override { return m_url; }
        void respond(SchemeResponse answer) override
        {
            if (!response)
                response = std::move(answer);
        }
        std::optional<SchemeResponse> response;

    private:
        std::string m_url;
    };

    PreviewPage::Handlers m_handlers;
};

class FakePreviewPages final : public PreviewPages {
public:
    std::unique_ptr<PreviewPage> make(PreviewAppearance appearance, PreviewPage::Handlers handlers) override
    {
        auto state = std::make_shared<FakePreviewPage>(appearance, std::move(handlers));
        made.push_back(state);
        return std::make_unique<Page>(state);
    }

    // Every page made, in order.
    std::vector<std::shared_ptr<FakePreviewPage>> made;

private:
    class Page final : public PreviewPage {
    public:
        explicit Page(std::shared_ptr<FakePreviewPage> state)
            : m_state(std::move(state))
        {
        }
        ~Page() override { m_state->destroyed = true; }

        WebPage& page() override { return m_state->webPage; }
        void orderIn() override
        {
            m_state->orderedIn = true;
            ++m_state->orderIns;
        }
        void orderOut() override
        {
            m_state->orderedIn = false;
            ++m_state->orderOuts;
        }
        void removeMessageHandler() override { m_state->handlerRemoved = true; }

    private:
        std::shared_ptr<FakePreviewPage> m_state;
    };
};

} // namespace zembrio
