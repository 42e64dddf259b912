#pragma once
// The rooms client's link to the server, as the main thread sees it: messages are queued to be sent
// in order and what arrived is taken in batches, each message stamped with the local monotonic time
// of its arrival. The WebSocket transport runs the connection on a thread of its own; tests use a
// scripted one. A transport sends clock pings by itself (their pongs come back as messages).

#include "platform/rooms.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/fwd.h>

namespace lumbrik {

// Where a rooms URL points: "ws://host:port/base" -> host, port, TLS or not, and the path "/base/rooms".
struct RoomsEndpoint {
    bool tls = false;
    std::string host; // without the brackets of an IPv6 literal
    std::string port;
    std::string target;     // request path
    std::string hostHeader; // host[:port] as the Host header wants it
};
// The endpoint of a rooms base URL; nothing when it is not a ws:// or wss:// URL with a host.
std::optional<RoomsEndpoint> parseRoomsUrl(const std::string& url);

struct RoomsIncoming {
    enum class Kind { Opened, Message, Ended };
    Kind kind = Kind::Message;
    std::string text;                // Message: the JSON text
    std::int64_t receivedMicros = 0; // local monotonic time of arrival
    RoomsProblem problem;            // Ended: why (not delivered after close())
};

class RoomsTransport {
  public:
    virtual ~RoomsTransport() = default;
    // Queues a message; sent in order once the link is open.
    virtual void send(std::string text) = 0;
    // What arrived since the last call, in order. Nothing follows an Ended.
    virtual std::vector<RoomsIncoming> take() = 0;
    // Sends what is queued, then closes politely; no Ended follows.
    virtual void close() = 0;
    // The close has completed; the transport can go without waiting.
    virtual bool finished() const = 0;
    // The server's message rate limit, so that the transport keeps below it.
    virtual void setRateLimit(int /*messagesPerSecond*/, int /*burst*/) {}
};

// Local monotonic time in microseconds, as transports stamp arrivals.
std::int64_t monotonicMicros();

std::unique_ptr<RoomsTransport> makeWebSocketTransport(const RoomsEndpoint& endpoint,
                                                       const RoomsOptions& options);

} // namespace lumbrik
