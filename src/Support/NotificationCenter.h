// The in-process notification centre: named notifications without payload, delivered synchronously to the
// observers of that name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zembrio {

class NotificationCenter {
    struct State;

public:
    using Callback = std::function<void()>;

    // Removes its observer when destroyed or reset. It may outlive its centre.
    class Observation {
    public:
        Observation() = default;
        ~Observation() { reset(); }
        Observation(Observation&& other) noexcept;
        Observation& operator=(Observation&& other) noexcept;
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;

        void reset();
        bool active() const;

    private:
        friend class NotificationCenter;
        Observation(std::weak_ptr<State>, std::uint64_t id);

        std::weak_ptr<State> m_state;
        std::uint64_t m_id { 0 };
    };

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    [[nodiscard]] Observation addObserver(std::string name, Callback);

    // Calls the observers of the name in the order they were added. An observer removed during the post is
    // not called afterwards; one added during the post is first called by the next post.
    void post(const std::string& name);

private:
    std::shared_ptr<State> m_state;
};

} // namespace zembrio
