// Fuzzes the client's side of the rooms protocol: the whole input is one server message for the
// client's decoder. Nothing may crash, and what decodes must keep its promises: the values map onto
// the client's copies (players in actor order, a list update never grows past its entries), and encoding the
// decoded message and decoding that again gives the same text (so the two sides agree on every field).
#include "platform/rooms_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace lumbrik;

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const rooms::ServerMessage message = rooms::decode(input);
    if (std::holds_alternative<rooms::msg::Malformed>(message.body) ||
        std::holds_alternative<rooms::msg::Unknown>(message.body))
        return 0;

    if (const auto* joined = std::get_if<rooms::msg::Joined>(&message.body)) {
        const Room room = rooms::roomOf(joined->room);
        check(std::is_sorted(room.players.begin(), room.players.end(),
                             [](const RoomPlayer& a, const RoomPlayer& b) { return a.actor < b.actor; }));
    }
    if (const auto* update = std::get_if<rooms::msg::RoomListUpdate>(&message.body)) {
        std::vector<RoomEntry> list;
        rooms::applyRoomListUpdate(list, *update);
        check(list.size() <= update->rooms.size());
    }

    const std::string text = rooms_wire::encodeMessage(message);
    check(!text.empty());
    const rooms::ServerMessage again = rooms::decode(text);
    check(again.body.index() == message.body.index());
    check(rooms_wire::encodeMessage(again) == text);
    return 0;
}
