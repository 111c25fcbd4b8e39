// GLib main-loop queue. Posted callbacks wait in a locked list; posting arms one source of ours by setting
// its ready time, which GLib allows from any thread and which wakes the context. The source may recurse, so a
// modal dialog run from a posted callback does not hold up the others. Each scheduled call is a
// timeout source owned by its Timer entry.
#include "Platform/Linux/GLibMainQueue.h"

#include <cmath>

namespace zembrio {

namespace {

// A source that is dispatched when its ready time is reached; the dispatch disarms it before running, so that
// a post made meanwhile arms it again.
gboolean dispatchWhenReady(GSource* source, GSourceFunc callback, gpointer data)
{
    g_source_set_ready_time(source, -1);
    return callback ? callback(data) : G_SOURCE_CONTINUE;
}

GSourceFuncs postSourceFunctions = { nullptr, nullptr, dispatchWhenReady, nullptr, nullptr, nullptr };

guint milliseconds(double seconds)
{
    if (!(seconds > 0))
        return 0;
    double rounded = std::ceil(seconds * 1000);
    return rounded >= static_cast<double>(G_MAXUINT) ? G_MAXUINT : static_cast<guint>(rounded);
}

} // namespace

class GLibMainQueue::Timer final : public ScheduledCall::Entry {
public:
    Timer(GLibMainQueue& queue, GSource* source, Callback callback)
        : m_queue(queue)
        , m_source(source)
        , m_callback(std::move(callback))
    {
    }

    void cancel() override { m_queue.removeTimer(this); }

    GLibMainQueue& m_queue;
    GUniquePtr<GSource> m_source;
    Callback m_callback;
};

GLibMainQueue::GLibMainQueue(GMainContext* context)
    : m_context(g_main_context_ref(context ? context : g_main_context_default()))
    , m_postSource(g_source_new(&postSourceFunctions, sizeof(GSource)))
{
    g_source_set_name(m_postSource.get(), "Zembrio main queue");
    g_source_set_priority(m_postSource.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(m_postSource.get(), runPosted, this, nullptr);
    // Posted work goes on inside the nested main loops of modal dialogs.
    g_source_set_can_recurse(m_postSource.get(), TRUE);
    g_source_set_ready_time(m_postSource.get(), -1);
    g_source_attach(m_postSource.get(), m_context.get());
}

GLibMainQueue::~GLibMainQueue()
{
    m_timers.clear();
    m_postSource.reset();
}

double GLibMainQueue::now() const
{
    return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC;
}

double GLibMainQueue::wallNow() const
{
    return static_cast<double>(g_get_real_time()) / G_USEC_PER_SEC;
}

void GLibMainQueue::post(Callback callback)
{
    {
        std::lock_guard lock(m_postedMutex);
        m_posted.push_back(std::move(callback));
    }
    g_source_set_ready_time(m_postSource.get(), 0);
}

gboolean GLibMainQueue::runPosted(gpointer data)
{
    auto& queue = *static_cast<GLibMainQueue*>(data);
    // The callbacks waiting now, taken one at a time: one that runs a nested main loop (a modal dialog) has
    // the source dispatched again inside it, which goes on with the next callback in order, and what is
    // posted meanwhile waits for a later dispatch.
    std::size_t waiting = 0;
    {
        std::lock_guard lock(queue.m_postedMutex);
        waiting = queue.m_posted.size();
    }
    for (; waiting > 0; --waiting) {
        Callback callback;
        {
            std::lock_guard lock(queue.m_postedMutex);
            if (queue.m_posted.empty())
                break;
            callback = std::move(queue.m_posted.front());
            queue.m_posted.pop_front();
        }
        callback();
    }
    std::lock_guard lock(queue.m_postedMutex);
    if (!queue.m_posted.empty())
        g_source_set_ready_time(queue.m_postSource.get(), 0);
    return G_SOURCE_CONTINUE;
}

ScheduledCall GLibMainQueue::schedule(double delaySeconds, Callback callback)
{
    GSource* source = g_timeout_source_new(milliseconds(delaySeconds));
    auto timer = std::make_shared<Timer>(*this, source, std::move(callback));
    g_source_set_name(source, "Zembrio scheduled call");
    g_source_set_callback(source, fireTimer, timer.get(), nullptr);
    g_source_attach(source, m_context.get());
    m_timers.emplace(timer.get(), timer);
    return ScheduledCall(timer);
}

gboolean GLibMainQueue::fireTimer(gpointer data)
{
    auto* timer = static_cast<Timer*>(data);
    // The entry goes (and its source with it) before the callback runs, so the callback sees its handle as no
    // longer pending and may schedule again.
    Callback callback = std::move(timer->m_callback);
    timer->m_queue.removeTimer(timer);
    callback();
    return G_SOURCE_REMOVE;
}

void GLibMainQueue::removeTimer(Timer* timer)
{
    m_timers.erase(timer);
}

} // namespace zembrio
