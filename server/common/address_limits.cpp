#include "common/address_limits.h"

#include <algorithm>

namespace lumbrik::server {

namespace ip = boost::asio::ip;

std::string addressKey(const ip::address& address) {
    if (address.is_v4())
        return address.to_string();
    const ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, v6).to_string();
    ip::address_v6::bytes_type bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return ip::address_v6(bytes).to_string() + "/64";
}

Result<AddressExemptions> AddressExemptions::parse(std::string_view text) {
    AddressExemptions result;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto start = text.find_first_not_of(" \t,", at);
        if (start == std::string_view::npos)
            break;
        const auto end = std::min(text.find_first_of(" \t,", start), text.size());
        const std::string entry(text.substr(start, end - start));
        at = end;
        if (entry == "loopback") {
            result.m_loopback = true;
            continue;
        }
        boost::system::error_code ec;
        const auto address = ip::make_address(entry, ec);
        if (ec)
            return Failure{"\"" + entry + "\" is neither an IP address nor \"loopback\""};
        result.m_addresses.push_back(address);
    }
    return result;
}

bool AddressExemptions::exempt(const ip::address& address) const {
    ip::address plain = address;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        plain = ip::make_address_v4(ip::v4_mapped, address.to_v6());
    if (m_loopback && plain.is_loopback())
        return true;
    for (const auto& listed : m_addresses) {
        if (listed == plain || listed == address)
            return true;
    }
    return false;
}

bool AddressCounter::tryAdd(const std::string& key) {
    std::lock_guard lock(m_mutex);
    auto& count = m_counts[key];
    if (count >= m_cap) {
        if (count == 0)
            m_counts.erase(key);
        return false;
    }
    ++count;
    return true;
}

void AddressCounter::remove(const std::string& key) {
    std::lock_guard lock(m_mutex);
    const auto it = m_counts.find(key);
    if (it == m_counts.end())
        return;
    if (--it->second == 0)
        m_counts.erase(it);
}

std::size_t AddressCounter::count(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_counts.find(key);
    return it == m_counts.end() ? 0 : it->second;
}

AddressPolicy::Outcome AddressPolicy::admit(const ip::address& address, AddressSlot& slot) const {
    if (!connections || exemptions.exempt(address))
        return Outcome::Exempt;
    const std::string key = addressKey(address);
    if (!connections->tryAdd(key))
        return Outcome::OverCap;
    slot = AddressSlot(connections, key);
    return Outcome::Counted;
}

} // namespace lumbrik::server
