// Observers are kept in the order added; a post works on a snapshot of them, so observers may add and remove
// observers (themselves included) while it runs.
#include "Support/NotificationCenter.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace zembrio {

// Delivers named notifications through one shared State: the centre owns it, each Observation
// refers to it weakly, and an id ties the two. addObserver() stores the callback and hands back
// the Observation whose reset() erases the entry. post() first copies the matching entries, then
// asks the State before each call whether that id is still registered.
struct NotificationCenter::State {
    struct Observer {
        std::uint64_t id;
        std::string name;
        std::shared_ptr<Callback> callback;
    };
    std::vector<Observer> observers;
    // Ids start at 1 and only count up, so 0, the id of an empty or moved-from Observation,
    // matches no entry.
    std::uint64_t nextId { 1 };

    bool contains(std::uint64_t id) const
    {
        return std::any_of(
            observers.begin(), observers.end(), [id](const Observer& o) { return o.id == id; });
    }
};

NotificationCenter::Observation::Observation(std::weak_ptr<State> state, std::uint64_t id)
    : m_state(std::move(state))
    , m_id(id)
{
}

NotificationCenter::Observation::Observation(Observation&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, 0))
{
}

NotificationCenter::Observation& NotificationCenter::Observation::operator=(Observation&& other) noexcept
{
    if (this != &other) {
        // Without this, the entry held so far would stay registered with no handle left to remove
        // it.
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void NotificationCenter::Observation::reset()
{
    // Once the centre is gone there is nothing to lock, and only the handle is cleared. m_id must
    // keep its value until the erase has compared it.
    if (auto state = m_state.lock())
        std::erase_if(state->observers, [this](const State::Observer& o) { return o.id == m_id; });
    m_state.reset();
    m_id = 0;
}

bool NotificationCenter::Observation::active() const
{
    auto state = m_state.lock();
    return state && state->contains(m_id);
}

NotificationCenter::NotificationCenter()
    : m_state(std::make_shared<State>())
{
}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Observation NotificationCenter::addObserver(std::string name, Callback callback)
{
    std::uint64_t id = m_state->nextId++;
    m_state->observers.push_back({ id, std::move(name), std::make_shared<Callback>(std::move(callback)) });
    return Observation(m_state, id);
}

void NotificationCenter::post(const std::string& name)
{
    // The snapshot holds each callback alive, so an observer that removes itself finishes its own call.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Callback>>> snapshot;
    for (const auto& observer : m_state->observers) {
        if (observer.name == name)
            snapshot.emplace_back(observer.id, observer.callback);
    }
    // Keeps the State alive if a callback destroys the centre; the loop below no longer touches
    // m_state.
    auto state = m_state;
    for (const auto& [id, callback] : snapshot) {
        if (state->contains(id))
            (*callback)();
    }
}

} // namespace zembrio
