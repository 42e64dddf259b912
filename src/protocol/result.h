#pragma once
// Result<T>: a value, or a message saying why there is none, for what can fail at a boundary
// (reading a file, parsing outside input). A failure is made from `Failure{"why"}`; reading the
// value of a failure is a broken invariant and asserts. Result<void> is success or a message
// (`return {};` succeeds). Not std::expected: GCC 12 lacks it in C++20, and clang 14 cannot
// compile libstdc++'s.

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace lumbrik {

struct Failure {
    std::string message;
};

template <class T> class [[nodiscard]] Result {
  public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_error(std::move(failure.message)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    const T& value() const& {
        assert(ok());
        return *m_value;
    }
    T& value() & {
        assert(ok());
        return *m_value;
    }
    T&& value() && {
        assert(ok());
        return std::move(*m_value);
    }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    // Why there is no value; empty when there is one.
    const std::string& error() const { return m_error; }

  private:
    std::optional<T> m_value;
    std::string m_error;
};

// Success (default constructed) or a failure with its message.
template <> class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure failure) : m_failed(true), m_error(std::move(failure.message)) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }

    // Why it failed; empty on success.
    const std::string& error() const { return m_error; }

  private:
    bool m_failed = false;
    std::string m_error;
};

} // namespace lumbrik
