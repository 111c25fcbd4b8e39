// A weak reference to an object, which callbacks hold instead of the object: posted work, timers, bus
// replies and worker results ask it whether their owner still lives before they touch it.
#pragma once

#include <memory>
#include <utility>

namespace zembrio {

template <typename T> class WeakHandleFactory;

// Gives the object, or null once the object's factory is destroyed or revoked. Copies may be made, moved and
// dropped on any thread (a worker carries one back to the main queue); get() belongs to the thread that
// destroys the object, so that the object cannot go between the test and the call.
template <typename T> class WeakHandle {
public:
    WeakHandle() = default;

    T* get() const { return m_object.lock().get(); }
    explicit operator bool() const { return !m_object.expired(); }

private:
    friend class WeakHandleFactory<T>;
    explicit WeakHandle(std::weak_ptr<T> object)
        : m_object(std::move(object))
    {
    }

    std::weak_ptr<T> m_object;
};

// A member of the object it hands out handles to. Members are destroyed in the reverse order of their
// declaration, so where it is declared says which members the object's callbacks may still find during its
// destruction; an owner whose destructor itself runs callbacks revokes the handles first.
template <typename T> class WeakHandleFactory {
public:
    explicit WeakHandleFactory(T& object)
        : m_object(&object, [](T*) {})
    {
    }
    WeakHandleFactory(const WeakHandleFactory&) = delete;
    WeakHandleFactory& operator=(const WeakHandleFactory&) = delete;

    // Empty once revoked.
    WeakHandle<T> handle() const { return WeakHandle<T>(m_object); }
    void revokeAll() { m_object.reset(); }

private:
    std::shared_ptr<T> m_object;
};

} // namespace zembrio
