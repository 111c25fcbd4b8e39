// Answering the messages of one widget page.
#include "Bridge/BridgeHandler.h"

#include "Bridge/WidgetFetcher.h"
#include "Bridge/WidgetPageSecurity.h"
#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <glib.h>

namespace zembrio {

namespace {

constexpr const char* untrustedText = "Not available here";

GUniquePtr<GUri> parsed(const std::string& text)
{
    return GUniquePtr<GUri>(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
}

// One part of an address (g_uri_get_host, g_uri_get_scheme), empty when the address or the part is missing.
std::string part(const GUniquePtr<GUri>& uri, const char* (*get)(GUri*))
{
    const char* text = uri ? get(uri.get()) : nullptr;
    return text ? text : "";
}

} // namespace

BridgeHandler::BridgeHandler(BridgeServices services)
    : m_services(services)
{
}

void BridgeHandler::setDelegate(std::weak_ptr<BridgeDelegate> delegate)
{
    m_delegate = std::move(delegate);
}

void BridgeHandler::handle(PageMessage message)
{
    PageReplyHandler reply = std::move(message.reply);
    if (!WidgetPageSecurity::isTrusted(message.frame)) {
        reply(PageReply::failure(untrustedText));
        return;
    }
    auto body = parseJson(message.body);
    auto parsed = body ? BridgeMessage::read(*body) : std::nullopt;
    if (!parsed) {
        reply(PageReply::none());
        return;
    }
    // Held for the call, so an owner that goes away meanwhile is still there until its call returns.
    std::shared_ptr<BridgeDelegate> delegate = m_delegate.lock();

    if (auto get = parsed->as<BridgeMessage::SystemGet>()) {
        if (delegate && !delegate->allowsSource(get->source)) {
            reply(PageReply::failure(sourceRefusedText));
            return;
        }
        // What the page reads is what the copies it shows may read.
        SystemHub::ShownCopies copies = delegate ? delegate->shownCopies() : SystemHub::ShownCopies {};
        m_services.hub.get(get->source, copies, [reply](Result<Json> payload) {
            reply(payload ? PageReply::withValue(Json { { "data", payload.value() } })
                          : PageReply::failure(payload.error()));
        });
        return;
    }
    if (auto action = parsed->as<BridgeMessage::SystemAction>()) {
        if (delegate && !delegate->allowsSourceActions()) {
            reply(PageReply::failure(actionRefusedText));
            return;
        }
        // Starting a program is running a command: a page that may not run commands may not start one.
        SystemHub::ActionCaller caller { delegate && delegate->allowsCommands()
                ? SystemHub::MayRunCommands::Yes
                : SystemHub::MayRunCommands::No };
        // The page names the copy that asks; a copy it does not show names nobody.
        if (delegate && action->copy) {
            if (auto name = delegate->widgetNameOf(*action->copy)) {
                caller.widgetName = std::move(*name);
                caller.copyID = *action->copy;
            }
        }
        m_services.hub.perform(
            action->source, action->action, action->arguments, caller, [reply](Result<Json> result) {
                reply(result ? PageReply::withValue(Json { { "result", result.value() } })
                             : PageReply::failure(result.error()));
            });
        return;
    }
    if (auto fetch = parsed->as<BridgeMessage::Fetch>()) {
        this->fetch(*fetch, delegate.get(), reply);
        return;
    }
    if (auto run = parsed->as<BridgeMessage::Run>()) {
        this->run(run->command, delegate.get(), reply);
        return;
    }
    if (auto open = parsed->as<BridgeMessage::OpenURL>()) {
        openURL(open->url, delegate.get());
        reply(PageReply::none());
        return;
    }
    // The hosts are declared before the owner hears of the status, whatever the status says. A page that may
    // not fetch declares nothing: the declarations are shared by every page, and a preview's copy id could
    // name an installed widget's copy.
    if (auto status = parsed->as<BridgeMessage::Status>(); status && (!delegate || delegate->allowsNetwork()))
        m_services.network.declare(status->id, status->meta);
    if (delegate)
        delegate->bridge(*parsed);
    reply(PageReply::none());
}

void BridgeHandler::fetch(
    const BridgeMessage::Fetch& fetch, BridgeDelegate* delegate, const PageReplyHandler& reply)
{
    auto url = parsed(fetch.url);
    if (!url || part(url, g_uri_get_host).empty()) {
        reply(PageReply::failure(WidgetFetcher::Failure::badURL(fetch.url).description()));
        return;
    }
    if (!delegate || !delegate->allowsNetwork()) {
        if (delegate)
            delegate->networkBlocked(fetch.url);
        reply(PageReply::failure(WidgetFetcher::Failure::previewsAreOffline().description()));
        return;
    }
    std::vector<std::string> hosts = m_services.network.hosts(fetch.owner);
    if (!NetworkAccess::allows(fetch.url, hosts)) {
        reply(
            PageReply::failure(WidgetFetcher::Failure::notDeclared(part(url, g_uri_get_host)).description()));
        return;
    }
    // Allowed: the governor decides whether the fetcher sends it, and the reply comes when the answer does.
    WidgetFetcher::Request request { fetch.url, fetch.method, fetch.headers, fetch.body, std::move(hosts) };
    WidgetFetcher& fetcher = m_services.fetcher;
    auto load = [&fetcher, request = std::move(request)](FetchGovernor::Completion done) {
        fetcher.load(request, [done = std::move(done)](Result<Json, std::string> result) {
            if (result)
                done(FetchGovernor::Reply { std::move(result).value() });
            else
                done(failure(result.error()));
        });
    };
    m_services.fetches.perform(fetch.owner, fetch.url, fetch.method, fetch.headers, m_services.clock.now(),
        std::move(load), [reply](FetchGovernor::Outcome outcome) {
            reply(outcome ? PageReply::withValue(std::move(outcome).value().value)
                          : PageReply::failure(outcome.error()));
        });
}

void BridgeHandler::run(const std::string& command, BridgeDelegate* delegate, const PageReplyHandler& reply)
{
    if (!delegate || !delegate->allowsCommands()) {
        if (delegate)
            delegate->commandBlocked(command);
        reply(PageReply::withValue(Json { { "output", "" }, { "error", nullptr } }));
        return;
    }
    m_services.shell.run(command, delegate->commandDirectory(), commandTimeout, [reply](ShellResult result) {
        reply(PageReply::withValue(Json {
            { "output", result.output }, { "error", result.error ? Json(*result.error) : Json(nullptr) } }));
    });
}

void BridgeHandler::openURL(const std::string& address, BridgeDelegate* delegate)
{
    if (!delegate || !delegate->allowsCommands())
        return;
    auto url = parsed(address);
    if (!url)
        return;
    std::string scheme = asciiLower(part(url, g_uri_get_scheme));
    if (scheme == "http" || scheme == "https" || scheme == "mailto")
        m_services.workspace.open(address);
}

} // namespace zembrio
