#pragma once
// A small value-or-failure type with the shape of std::expected, usable with the clang of
// the fuzz builds (whose C++20 library support lacks std::expected). Failures are values:
// `Expected<Rows, MonitorFailure> r = fail(MonitorFailure::busy);`.

#include <cassert>
#include <utility>
#include <variant>

namespace korvane {

template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected<E> fail(E error) {
    return Unexpected<E>{std::move(error)};
}

template <class T, class E>
class Expected {
  public:
    Expected(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Expected(Unexpected<E> failure) : m_state(std::in_place_index<1>, std::move(failure.error)) {}

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return assertValue(), std::get<0>(m_state); }
    const T& value() const& { return assertValue(), std::get<0>(m_state); }
    T&& value() && { return assertValue(), std::move(std::get<0>(m_state)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const {
        assert(!has_value());
        return std::get<1>(m_state);
    }

  private:
    void assertValue() const { assert(has_value()); }
    std::variant<T, E> m_state;
};

// For operations that succeed with no value.
template <class E>
class Expected<void, E> {
  public:
    Expected() = default;
    Expected(Unexpected<E> failure) : m_failed(true), m_error(std::move(failure.error)) {}
    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    const E& error() const {
        assert(m_failed);
        return m_error;
    }

  private:
    bool m_failed = false;
    E m_error{};
};

}  // namespace korvane
