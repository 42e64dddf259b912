#include "common/address_limits.h"

#include <gtest/gtest.h>

namespace lumbrik::server {
namespace {

namespace ip = boost::asio::ip;

TEST(AddressLimitsTest, AddressesCountAloneExceptIpv6ByItsSlash64) {
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"}, // a v4 client of a [::] listener
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(addressKey(ip::make_address(c.address)), c.key) << c.address;
}

TEST(AddressLimitsTest, ExemptionsAreAddressesOrLoopbackAndNothingElse) {
    const auto none = AddressExemptions::parse("");
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_FALSE(none->exempt(ip::make_address("127.0.0.1"))) << "loopback is capped unless listed";

    const auto some = AddressExemptions::parse(" 10.0.0.9,2001:db8::5  loopback ");
    ASSERT_TRUE(some.ok()) << some.error();
    const struct {
        const char* address;
        bool exempt;
    } cases[] = {
        {"10.0.0.9", true},     {"::ffff:10.0.0.9", true}, {"10.0.0.10", false}, {"2001:db8::5", true},
        {"2001:db8::6", false}, {"127.5.0.1", true},       {"::1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(some->exempt(ip::make_address(c.address)), c.exempt) << c.address;

    for (const char* bad : {"localhost", "10.0.0.0/8", "10.0.0.300"}) {
        const auto refused = AddressExemptions::parse(std::string("127.0.0.1 ") + bad);
        EXPECT_FALSE(refused.ok()) << bad;
        EXPECT_NE(refused.error().find(bad), std::string::npos) << refused.error();
    }
}

TEST(AddressLimitsTest, SlotsHoldAPlaceUntilTheyGo) {
    AddressPolicy policy{*AddressExemptions::parse("10.0.0.9"), std::make_shared<AddressCounter>(2)};
    const auto greedy = ip::make_address("192.0.2.7");
    AddressSlot a, b, c;
    EXPECT_EQ(policy.admit(greedy, a), AddressPolicy::Outcome::Counted);
    EXPECT_EQ(policy.admit(greedy, b), AddressPolicy::Outcome::Counted);
    EXPECT_EQ(policy.admit(greedy, c), AddressPolicy::Outcome::OverCap);
    AddressSlot other;
    EXPECT_EQ(policy.admit(ip::make_address("192.0.2.8"), other), AddressPolicy::Outcome::Counted);
    AddressSlot free;
    EXPECT_EQ(policy.admit(ip::make_address("10.0.0.9"), free), AddressPolicy::Outcome::Exempt);
    a = AddressSlot(); // gives the place back
    EXPECT_EQ(policy.connections->count("192.0.2.7"), 1u);
    EXPECT_EQ(policy.admit(greedy, c), AddressPolicy::Outcome::Counted);
    AddressSlot moved = std::move(c);
    EXPECT_EQ(policy.connections->count("192.0.2.7"), 2u) << "a moved slot is still one place";
}

} // namespace
} // namespace lumbrik::server
