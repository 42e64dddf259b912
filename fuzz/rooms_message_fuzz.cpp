// Fuzzes the rooms protocol: the whole input goes to the decoder, then it is read as a session of
// four connections against a fresh RoomsCore, one line per step: "<digit><message>" is a message
// from connection digit % 4, "d<digit>" a disconnect, "t" ten seconds passing (the hello time-out
// tick). Nothing may crash, and the core must keep its promises: every message it sends is a JSON
// object with a type and the call's time, only to connections that are open, an error is fatal
// exactly when the connection is dropped in that call, and nothing is left once all have gone.
#include "rooms/rooms_core.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

namespace {

using namespace lumbrik::server::rooms;

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Checks one call's output against the connections open before it; closes the dropped ones.
void checkOutbox(const Outbox& out, std::int64_t now, std::set<ConnectionId>& open) {
    std::set<ConnectionId> fatal;
    for (const auto& delivery : out.deliveries) {
        check(open.contains(delivery.to));
        const auto message = nlohmann::json::parse(*delivery.text, nullptr, false);
        check(message.is_object() && message.contains("t") && message["t"].is_string());
        check(message.value("time", std::int64_t{-1}) == now);
        if (message["t"] == "error" && message.value("fatal", false))
            fatal.insert(delivery.to);
    }
    std::set<ConnectionId> dropped;
    for (const auto& drop : out.drops) {
        check(open.contains(drop.connection));
        check(drop.closeCode == 1008 || drop.closeCode == 1009);
        dropped.insert(drop.connection);
    }
    check(fatal == dropped);
    for (const ConnectionId id : dropped)
        open.erase(id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto whole = decodeClientMessage(input);
    check(whole.type.size() <= kMaxKeyBytes);

    RoomsLimits limits;
    limits.maxRooms = 3;
    limits.maxPlayersPerRoom = 3;
    limits.maxRoomPropertyBytes = 256;
    limits.maxPlayerPropertyBytes = 128;
    limits.messageBurst = 30;
    RoomsCore core(limits, 1);
    std::int64_t now = 1'000'000;
    std::array<ConnectionId, 4> ids{1, 2, 3, 4};
    std::set<ConnectionId> open(ids.begin(), ids.end());
    for (const ConnectionId id : ids)
        core.connect(id, now);

    Outbox out;
    std::string_view rest = input;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty())
            continue;
        out.clear();
        now += 7;
        if (line[0] == 't') {
            now += 10'000;
            core.tick(now, out);
        } else if (line[0] == 'd' && line.size() > 1) {
            const ConnectionId id = ids[static_cast<unsigned char>(line[1]) % 4];
            core.disconnect(id, now, out);
            open.erase(id);
        } else {
            const ConnectionId id = ids[static_cast<unsigned char>(line[0]) % 4];
            core.handleText(id, line.substr(1), now, out);
        }
        checkOutbox(out, now, open);
        check(core.roomCount() <= limits.maxRooms);
    }

    out.clear();
    for (const ConnectionId id : ids)
        core.disconnect(id, now, out);
    check(core.connectionCount() == 0 && core.roomCount() == 0 && core.lobbyCount() == 0);
    return 0;
}
