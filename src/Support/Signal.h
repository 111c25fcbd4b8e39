// Observers of one kind of change: a list of callbacks that each caller holds through a token, so a model can
// tell its views what changed without knowing them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zembrio {

// Removes its callback from the signal when destroyed or reset. It may outlive its signal.
class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> disconnect)
        : m_disconnect(std::move(disconnect))
    {
    }
    ~Connection() { reset(); }
    Connection(Connection&& other) noexcept
        : m_disconnect(std::exchange(other.m_disconnect, {}))
    {
    }
    Connection& operator=(Connection&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_disconnect = std::exchange(other.m_disconnect, {});
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void reset()
    {
        if (auto disconnect = std::exchange(m_disconnect, {}))
            disconnect();
    }

private:
    std::function<void()> m_disconnect;
};

// What a signal tells its owner about its callbacks.
enum class SignalObservers {
    // The first callback connected: the owner starts watching its source.
    Connected,
    // The last callback disconnected: the owner stops.
    Disconnected,
};

// Main-thread only. A callback removed while the signal is being emitted is not called afterwards; one added
// during an emission is first called by the next one. A signal destroyed by one of its callbacks calls none
// of the others: they may belong to the signal's owner, which is then gone too.
template <typename... Args> class Signal {
public:
    using Callback = std::function<void(Args...)>;

    using ObserversCallback = std::function<void(SignalObservers)>;

    Signal() = default;
    // For an owner that watches something only while anyone listens: told when the first callback connects
    // and when the last one disconnects. Never told when the signal is destroyed.
    explicit Signal(ObserversCallback observersChanged)
    {
        m_state->observersChanged = std::move(observersChanged);
    }
    ~Signal()
    {
        m_state->observersChanged = {};
        m_state->slots.clear();
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Connection connect(Callback callback)
    {
        auto id = ++m_state->nextID;
        bool first = m_state->slots.empty();
        m_state->slots.push_back({ id, std::make_shared<Callback>(std::move(callback)) });
        Connection connection([weak = std::weak_ptr<State>(m_state), id] {
            auto state = weak.lock();
            if (!state)
                return;
            if (!std::erase_if(state->slots, [id](const Slot& slot) { return slot.id == id; }))
                return;
            if (state->slots.empty() && state->observersChanged)
                state->observersChanged(SignalObservers::Disconnected);
        });
        if (first && m_state->observersChanged)
            m_state->observersChanged(SignalObservers::Connected);
        return connection;
    }

    // Whether any callback is connected now.
    bool hasObservers() const { return !m_state->slots.empty(); }

    void emit(Args... args) const
    {
        auto state = m_state;
        auto snapshot = state->slots;
        for (const auto& slot : snapshot) {
            bool stillConnected = false;
            for (const auto& current : state->slots) {
                if (current.id == slot.id) {
                    stillConnected = true;
                    break;
                }
            }
            if (stillConnected)
                (*slot.callback)(args...);
        }
    }

private:
    struct Slot {
        std::uint64_t id;
        std::shared_ptr<Callback> callback;
    };
    struct State {
        std::uint64_t nextID { 0 };
        std::vector<Slot> slots;
        ObserversCallback observersChanged;
    };
    std::shared_ptr<State> m_state { std::make_shared<State>() };
};

} // namespace zembrio
