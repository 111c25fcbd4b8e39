// One offscreen render: load the runtime page in preview mode, wait for "ready", make the preview call, wait
// for the report, take the picture of the reported area, then cut the page off from native code.
#include "Bridge/PreviewRenderer.h"

#include "Bridge/WidgetPageNavigation.h"
#include "Bridge/WidgetSchemeHandler.h"
#include "Support/GLibPtr.h"
#include "Widgets/WidgetDiscovery.h"

#include <algorithm>
#include <cmath>
#include <glib.h>
#include <utility>

namespace zembrio {

namespace {

namespace fs = std::filesystem;

// The folder's real path, so that moving a link the path goes through changes nothing later; the path made
// absolute when it cannot be resolved (nothing is served from it then).
fs::path resolvedOnce(const fs::path& folder)
{
    std::error_code error;
    fs::path real = fs::canonical(folder, error);
    if (!error)
        return real;
    fs::path absolute = fs::absolute(folder, error);
    return error ? folder.lexically_normal() : absolute.lexically_normal();
}

// The text cut to the byte limit, at the start of a character, with an ellipsis when something was cut.
std::string bounded(const std::string& text)
{
    if (text.size() <= PreviewRenderer::maximumTextLength)
        return text;
    std::size_t end = PreviewRenderer::maximumTextLength;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end) + "…";
}

// Appends the text (bounded) once, keeping the order of first sight and at most maximumEntries texts.
void addOnce(std::vector<std::string>& list, std::set<std::string>& seen, const std::string& text)
{
    if (list.size() >= PreviewRenderer::maximumEntries)
        return;
    std::string kept = bounded(text);
    if (seen.insert(kept).second)
        list.push_back(std::move(kept));
}

std::string hostOf(const std::string& url)
{
    GUniquePtr<GUri> uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
    const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
    return host ? host : "";
}

} // namespace

std::shared_ptr<PreviewRenderer> PreviewRenderer::make(
    PreviewServices services, fs::path root, fs::path widgetsFolder, PreviewAppearance appearance)
{
    std::shared_ptr<PreviewRenderer> renderer(
        new PreviewRenderer(std::move(services), std::move(root), std::move(widgetsFolder), appearance));
    renderer->m_bridge.setDelegate(renderer);
    return renderer;
}

PreviewRenderer::PreviewRenderer(
    PreviewServices services, fs::path root, fs::path widgetsFolder, PreviewAppearance appearance)
    : m_queue(services.queue)
    , m_hub(services.bridge.hub)
    , m_limits(services.limits)
    , m_root(resolvedOnce(root))
    , m_widgetsFolder(std::move(widgetsFolder))
    , m_bridge(services.bridge)
{
    WidgetSchemeHandler::Roots roots {
        { "preview", m_root },
        { "widgets", m_widgetsFolder },
        { "community", services.communityFolder },
    };
    SchemePictures pictures;
    pictures.icons = std::move(services.icons);
    pictures.mainQueue = &m_queue;
    auto scheme = std::make_shared<WidgetSchemeHandler>([roots] { return roots; },
        std::move(services.runtimeFolder), std::move(pictures), ServePersonalResources::No);

    PreviewPage::Handlers handlers;
    handlers.receive = [this](PageMessage message) { receive(std::move(message)); };
    handlers.answer = [scheme](std::shared_ptr<SchemeTask> task) { scheme->start(task); };
    // A preview opens nothing outside: what another page would hand to the user's default application is
    // not loaded either.
    handlers.decide = [](const NavigationAction& action) {
        NavigationDecision decision = WidgetPageNavigation::decide(action);
        return decision == NavigationDecision::OpenExternally ? NavigationDecision::Cancel : decision;
    };
    handlers.processEnded = [this] { processEnded(); };
    m_page = services.pages.make(appearance, std::move(handlers));
    m_calls = std::make_unique<PageCalls>(m_page->page());
}

PreviewRenderer::~PreviewRenderer()
{
    m_weakFactory.revokeAll();
    if (m_subscribed)
        m_hub.removeClient(*this);
}

bool PreviewRenderer::isWithheld(std::string_view source)
{
    return std::find(withheldSources.begin(), withheldSources.end(), source) != withheldSources.end();
}

double PreviewRenderer::usableSettle(double settle)
{
    if (!std::isfinite(settle) || settle < 0)
        return 0;
    return std::min(settle, maximumSettle);
}

Json PreviewRenderer::previewArguments(const std::string& entry,
    const std::map<std::string, JSONValue>& settings, WidgetTheme theme, double settle)
{
    Json values = Json::object();
    for (const auto& [key, value] : settings)
        values[key] = value.any();
    Json widget {
        { "id", "preview-" + WidgetDiscovery::widgetID(entry) },
        { "path", entry },
        { "root", "preview" },
        { "settings", std::move(values) },
        { "theme", std::string(theme.rawValue()) },
    };
    // Whole milliseconds, cut toward zero.
    auto milliseconds = static_cast<long long>(usableSettle(settle) * 1000);
    return Json { { "widget", std::move(widget) }, { "settle", milliseconds } };
}

std::optional<ScreenRect> PreviewRenderer::snapshotRect(const std::optional<PreviewReport::Bounds>& bounds)
{
    if (!bounds || !(bounds->width > 1) || !(bounds->height > 1))
        return std::nullopt;
    double left = std::max(bounds->x - snapshotMargin, 0.0);
    double top = std::max(bounds->y - snapshotMargin, 0.0);
    double right = std::min(bounds->x + bounds->width + snapshotMargin, PreviewPage::width);
    double bottom = std::min(bounds->y + bounds->height + snapshotMargin, PreviewPage::height);
    if (!std::isfinite(left) || !std::isfinite(top) || !(right > left) || !(bottom > top))
        return std::nullopt;
    return ScreenRect { left, top, right - left, bottom - top };
}

void PreviewRenderer::render(const std::string& entry, const std::map<std::string, JSONValue>& settings,
    WidgetTheme theme, double settle, Completion completion)
{
    settle = usableSettle(settle);
    if (m_phase != Phase::New) {
        // The page's bridge is cut, or about to be, so no report can come: only the time-out remains.
        m_laterRenders.push_back(m_queue.schedule(settle + m_limits.report,
            [completion = std::move(completion)] { completion({ .errors = { timeoutText } }); }));
        return;
    }
    m_phase = Phase::Loading;
    m_settle = settle;
    m_completion = std::move(completion);
    m_previewArguments = previewArguments(entry, settings, theme, settle);
    m_page->orderIn();
    m_readyWait = m_queue.schedule(m_limits.ready, [self = m_weakFactory.handle()] {
        if (auto* renderer = self.get())
            renderer->startPreview();
    });
    m_calls->load(runtimeURL);
}

void PreviewRenderer::receive(PageMessage message)
{
    if (m_phase == Phase::Done) {
        message.reply(PageReply::none());
        return;
    }
    m_bridge.handle(std::move(message));
}

void PreviewRenderer::bridge(const BridgeMessage& message)
{
    if (message.as<BridgeMessage::Ready>()) {
        ready();
    } else if (const auto* preview = message.as<BridgeMessage::Preview>()) {
        if (m_phase == Phase::Previewing)
            reportArrived(preview->report);
    } else if (const auto* subscriptions = message.as<BridgeMessage::SystemSubscriptions>()) {
        // Withheld sources are left out without a word to the page.
        SystemHub::Subscriptions kept;
        for (const auto& [source, interval] : subscriptions->sources) {
            if (!isWithheld(source))
                kept.emplace(source, interval);
        }
        m_subscribed = true;
        m_hub.setSubscriptions(kept, weak_from_this());
    }
}

void PreviewRenderer::ready()
{
    m_calls->markReady();
    if (m_phase == Phase::Loading)
        startPreview();
    else if (m_phase == Phase::Previewing && !m_previewCalled)
        callPreview(); // late, after the wait for "ready": still within the report's time-out
}

void PreviewRenderer::startPreview()
{
    if (m_phase != Phase::Loading)
        return;
    m_readyWait.cancel();
    m_phase = Phase::Previewing;
    m_reportWait = m_queue.schedule(m_settle + m_limits.report, [self = m_weakFactory.handle()] {
        if (auto* renderer = self.get())
            renderer->timedOut();
    });
    callPreview();
}

// A page that has not said "ready" does not get the call (PageCalls drops it); unless it says so before the
// time-out, the time-out ends the render.
void PreviewRenderer::callPreview()
{
    m_previewCalled = m_calls->call("window.zembrio.preview(widget, settle)", m_previewArguments);
}

void PreviewRenderer::reportArrived(PreviewReport report)
{
    m_reportWait.cancel();
    std::optional<ScreenRect> rect = snapshotRect(report.bounds);
    if (!rect) {
        finish(std::move(report), std::nullopt);
        return;
    }
    m_phase = Phase::Snapshotting;
    auto self = m_weakFactory.handle();
    m_snapshotWait = m_queue.schedule(snapshotTimeout, [self, report] {
        if (auto* renderer = self.get())
            renderer->finish(report, std::nullopt);
    });
    m_page->page().snapshot(*rect, [self, report](std::optional<PagePicture> picture) mutable {
        if (auto* renderer = self.get())
            renderer->snapshotTaken(std::move(report), std::move(picture));
    });
}

void PreviewRenderer::snapshotTaken(PreviewReport report, std::optional<PagePicture> picture)
{
    if (m_phase == Phase::Snapshotting)
        finish(std::move(report), std::move(picture));
}

// A page that did not report in time may be stuck in its script, which keeps its web process busy for as
// long as the page lives; only ending the process stops it.
void PreviewRenderer::timedOut()
{
    finish(timeoutReport(), std::nullopt);
    m_page->page().terminateProcess();
}

// The page shows nothing any more and will not report: the render ends now as if it had timed out.
void PreviewRenderer::processEnded()
{
    m_calls->markNotReady();
    if (m_phase == Phase::Loading || m_phase == Phase::Previewing || m_phase == Phase::Snapshotting)
        finish(timeoutReport(), std::nullopt);
}

PreviewReport PreviewRenderer::timeoutReport()
{
    PreviewReport report;
    report.errors = { timeoutText };
    return report;
}

void PreviewRenderer::finish(PreviewReport report, std::optional<PagePicture> picture)
{
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Done;
    m_readyWait.cancel();
    m_reportWait.cancel();
    m_snapshotWait.cancel();

    m_page->orderOut();
    m_hub.removeClient(*this);
    m_subscribed = false;
    m_page->removeMessageHandler();

    WidgetPreview preview;
    preview.image = std::move(picture);
    preview.meta = std::move(report.meta);
    preview.settings = std::move(report.settings);
    for (const std::string& error : report.errors) {
        if (preview.errors.size() == maximumEntries)
            break;
        preview.errors.push_back(bounded(error));
    }
    preview.attemptedCommands = std::move(m_attemptedCommands);
    preview.attemptedHosts = std::move(m_attemptedHosts);
    // Posted, so that a caller that drops the renderer from its completion never does so from inside one of
    // the page's own callbacks.
    if (m_completion) {
        m_queue.post([completion = std::move(m_completion), preview = std::move(preview)]() mutable {
            completion(std::move(preview));
        });
    }
}

void PreviewRenderer::commandBlocked(const std::string& command)
{
    addOnce(m_attemptedCommands, m_seenCommands, command);
}

void PreviewRenderer::networkBlocked(const std::string& url)
{
    std::string host = hostOf(url);
    if (!host.empty())
        addOnce(m_attemptedHosts, m_seenHosts, host);
}

void PreviewRenderer::pushSystem(const Json& payloads)
{
    if (m_phase != Phase::Done)
        m_calls->deliver("zembrio.system.receiveAll", payloads);
}

} // namespace zembrio
