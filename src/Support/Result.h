// A value or the failure that kept it from being made: the project's one way of returning expected errors.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zembrio {

// Carries either a value or an error out of a function. failure() wraps the error in a Failure, a
// type of its own, so a Result can be built implicitly from a plain value or from a Failure
// without mixing them up, even when both are strings. Callers test ok() before reading value() or
// error().
template <typename E> struct Failure {
    E error;
};

template <typename E> Failure<std::decay_t<E>> failure(E&& error)
{
    return { std::forward<E>(error) };
}

// Chosen over the template for literals: it copies the text into a string, so the Failure does not
// hold a bare pointer. The pointer must not be null.
inline Failure<std::string> failure(const char* error)
{
    return { std::string(error) };
}

template <typename T, typename E = std::string> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    template <typename F, typename = std::enable_if_t<std::is_constructible_v<E, F>>>
    Result(Failure<F> failure)
        : m_storage(std::in_place_index<1>, E(std::move(failure.error)))
    {
    }

    bool ok() const { return m_storage.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const&
    {
        assert(ok());
        // With asserts compiled out, std::get still throws std::bad_variant_access when the Result
        // holds an error.
        return std::get<0>(m_storage);
    }
    T& value() &
    {
        assert(ok());
        return std::get<0>(m_storage);
    }
    T&& value() &&
    {
        assert(ok());
        // The reference points into this Result, so one taken from a temporary must be used or
        // moved from within the same expression.
        return std::get<0>(std::move(m_storage));
    }
    const T* operator->() const { return &value(); }
    const T& operator*() const& { return value(); }

    const E& error() const
    {
        assert(!ok());
        return std::get<1>(m_storage);
    }

    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

    // Compares the alternative first, so the value "x" and the failure "x" differ even when T and
    // E are the same type.
    bool operator==(const Result&) const = default;

private:
    std::variant<T, E> m_storage;
};

// Success with nothing to carry, or the failure.
template <typename E> class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <typename F, typename = std::enable_if_t<std::is_constructible_v<E, F>>>
    Result(Failure<F> failure)
        : m_failed(true)
        , m_error(std::move(failure.error))
    {
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const E& error() const
    {
        assert(m_failed);
        return m_error;
    }

    bool operator==(const Result&) const = default;

private:
    bool m_failed { false };
    // Default-built on success, so E needs a default constructor here, unlike in the general
    // template.
    E m_error {};
};

using Status = Result<void, std::string>;

} // namespace zembrio
