#pragma once
// One rooms connection, plain or TLS: reads the HTTP upgrade request (answering /health, a missing
// upgrade, a wrong path or a full server itself), accepts the WebSocket, then reads messages and
// hands each, decoded, to the hub; what the hub delivers is written with one write in flight.
// A message over max_message_bytes is never buffered whole: what follows the limit is read and
// thrown away until the core's error and close have gone out. A reader too slow for its queue is
// closed at once. Runs on its worker's thread (rooms_hub.h); only stop() may come from another.

#include "common/http_session.h"
#include "rooms/rooms_hub.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>

namespace lumbrik::server::rooms {

// A socket on a worker's io_context.
using RoomsSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, RoomsHub::Executor>;

// The path of the WebSocket upgrade.
inline constexpr const char* kRoomsPath = "/rooms";

// Starts a session on an accepted socket; it keeps itself alive until the connection ends.
// `worker` is the hub's number of the io_context the socket belongs to.
void startRoomsSession(RoomsSocket socket, std::size_t worker, const std::shared_ptr<RoomsHub>& hub,
                       const std::shared_ptr<boost::asio::ssl::context>& tls,
                       const std::shared_ptr<SessionTracker>& tracker);

} // namespace lumbrik::server::rooms
