#pragma once
// Per-address caps, shared by every role: the key an address is counted under, the addresses an
// operator exempts from the caps, and a thread-safe count per key. An IPv4 address (or an
// IPv4-mapped IPv6 one) counts on its own; an IPv6 address counts with its /64, since a single host
// is commonly handed a whole /64. Nothing here is exempt unless server.per_address_exempt says so.

#include "protocol/result.h"

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumbrik::server {

// The key the caps count `address` under: "192.0.2.7", "2001:db8:1:2::/64".
std::string addressKey(const boost::asio::ip::address& address);

// The addresses no per-address cap applies to: IP addresses separated by blanks or commas, and
// the word "loopback" for 127.0.0.0/8 and ::1 (load tests on one machine, a local reverse proxy).
class AddressExemptions {
  public:
    // Fails when an entry is neither an IP address nor "loopback".
    static Result<AddressExemptions> parse(std::string_view text);

    bool exempt(const boost::asio::ip::address& address) const;

  private:
    bool m_loopback = false;
    std::vector<boost::asio::ip::address> m_addresses;
};

// Counts what each address key holds (open connections, rooms), each up to `cap`. Thread-safe.
class AddressCounter {
  public:
    explicit AddressCounter(std::size_t cap) : m_cap(cap) {}

    std::size_t cap() const { return m_cap; }
    // Counts one more for `key`; false (and nothing counted) when it holds `cap` already.
    bool tryAdd(const std::string& key);
    void remove(const std::string& key);
    std::size_t count(const std::string& key) const;

  private:
    std::size_t m_cap;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::size_t> m_counts;
};

// One place counted in an AddressCounter, given back when the slot goes. An empty slot (exempt
// address) counts nothing.
class AddressSlot {
  public:
    AddressSlot() = default;
    AddressSlot(std::shared_ptr<AddressCounter> counter, std::string key)
        : m_counter(std::move(counter)), m_key(std::move(key)) {}
    AddressSlot(AddressSlot&& other) noexcept = default;
    AddressSlot& operator=(AddressSlot&& other) noexcept {
        release();
        m_counter = std::move(other.m_counter);
        m_key = std::move(other.m_key);
        return *this;
    }
    AddressSlot(const AddressSlot&) = delete;
    AddressSlot& operator=(const AddressSlot&) = delete;
    ~AddressSlot() { release(); }

  private:
    void release() {
        if (m_counter)
            m_counter->remove(m_key);
        m_counter.reset();
    }

    std::shared_ptr<AddressCounter> m_counter;
    std::string m_key;
};

// The per-address policy of one role: which addresses are exempt and how many connections each
// other address may hold open at once.
struct AddressPolicy {
    AddressExemptions exemptions;
    std::shared_ptr<AddressCounter> connections;

    enum class Outcome { Counted, Exempt, OverCap };
    // Takes a connection place for `address` into `slot` (left empty when exempt or over the cap).
    Outcome admit(const boost::asio::ip::address& address, AddressSlot& slot) const;
};

} // namespace lumbrik::server
