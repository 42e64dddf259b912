// Load program for the rooms role of lumbrik-server (bench/rooms_load.sh runs it against a server
// pinned to two cores). It opens 2 x ROOMS WebSocket clients, pairs them into two-player rooms, and
// has both players of every room send RPCs to the whole room, RATE per room per second together.
// Each RPC carries its send time, so every delivery (to the other player and back to the sender)
// gives one latency sample. Then:
//   1. the base rate for SECONDS: p50/p99/max delivery latency and the share delivered;
//   2. the ceiling: the rate raised by half the base rate at a time until p99 exceeds 10 ms or
//      deliveries fall short; the last rate that met the target is the ceiling;
//   3. the lobby: LOBBY more clients join the lobby, and a probe client creates a room five times
//      (with the base RPC load running); the time until each lobby member has the room-list update.
// With --server-pid it also reports the server's CPU use per phase (200 % = both cores busy).
// With several ports (nodes of one game, bench/rooms_nodes.sh) room r lives on node r mod N, both
// its players connect there, and the lobby clients and the probe use the first node.
//
//   rooms_load --port P[,P2,...] [--rooms 2500] [--rate 10] [--seconds 10] [--lobby 1000] [--threads 2]
//              [--server-pid PID] [--no-ceiling]

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string port;
    int rooms = 2500;
    int rate = 10; // RPCs per room per second, both players together
    int seconds = 10;
    int lobby = 1000;
    int threads = 2;
    int serverPid = 0;
    bool ceiling = true;
};

// Shared by every worker thread; all fields are atomics or set before the workers start.
struct Run {
    Clock::time_point start = Clock::now();
    std::vector<tcp::endpoint> servers;
    std::atomic<int> rate{0};           // per room; 0: not sending
    std::atomic<bool> measuring{false}; // record samples of RPCs sent while set
    std::atomic<long> sent{0};          // RPCs sent while measuring
    std::atomic<int> ready{0};          // players in their room
    std::atomic<int> settingUp{0};
    std::atomic<int> lobbyReady{0};
    std::atomic<int> failures{0};
    std::atomic<int> probe{0};     // number of the probe room now expected in the lobby
    std::atomic<int> probeSeen{0}; // lobby members that got it
    Clock::time_point probeSent;

    std::int64_t micros() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    }
};

// One event loop on one thread; owns the latency samples its clients record.
struct Worker {
    net::io_context ioc{1};
    std::vector<std::int32_t> latencies; // microseconds
    std::vector<std::int32_t> lobbyLatencies;
    long received = 0;
    std::thread thread;
};

std::string_view typeOf(std::string_view message) {
    // The server writes "t" first: {"t":"rpc",...
    if (!message.starts_with("{\"t\":\""))
        return {};
    const auto end = message.find('"', 6);
    return end == std::string_view::npos ? std::string_view() : message.substr(6, end - 6);
}

// The two integers of "args":[seq,micros].
bool rpcArgs(std::string_view message, std::int64_t& seq, std::int64_t& micros) {
    const auto at = message.find("\"args\":[");
    if (at == std::string_view::npos)
        return false;
    const char* p = message.data() + at + 8;
    const char* end = message.data() + message.size();
    auto r = std::from_chars(p, end, seq);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != ',')
        return false;
    r = std::from_chars(r.ptr + 1, end, micros);
    return r.ec == std::errc();
}

class Client : public std::enable_shared_from_this<Client> {
  public:
    enum class Role { Creator, Joiner, Lobby, Probe };

    Client(Run& run, Worker& worker, Role role, std::string room, std::size_t node = 0)
        : m_run(run), m_worker(worker), m_ws(worker.ioc), m_timer(m_ws.get_executor()), m_role(role),
          m_room(std::move(room)), m_node(node) {}

    std::shared_ptr<Client> partner; // the joiner, started by the creator once its room exists
    std::function<void()> onJoined;  // the probe's callback

    void start() {
        net::post(m_ws.get_executor(), [self = shared_from_this()] { self->connect(); });
    }

    // The probe: create or leave its room (posted from the main thread).
    void send(std::string text) {
        net::post(m_ws.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
            self->queue(std::move(text));
        });
    }

  private:
    void connect() {
        beast::get_lowest_layer(m_ws).async_connect(
            m_run.servers[m_node], [self = shared_from_this()](beast::error_code ec) {
                if (ec)
                    return self->fail("connect", ec);
                beast::error_code ignored;
                beast::get_lowest_layer(self->m_ws).socket().set_option(tcp::no_delay(true), ignored);
                self->m_ws.read_message_max(0);
                self->m_ws.auto_fragment(false);
                self->m_ws.async_handshake("127.0.0.1", "/rooms", [self](beast::error_code hec) {
                    if (hec)
                        return self->fail("handshake", hec);
                    self->read();
                    self->queue(R"({"t":"hello","version":"bench","nickName":"load"})");
                });
            });
    }

    void fail(const char* what, beast::error_code ec) {
        if (m_run.failures.fetch_add(1) < 5)
            std::cerr << "rooms_load: " << what << ": " << ec.message() << "\n";
        if (m_role == Role::Creator || m_role == Role::Joiner)
            endSetup();
    }

    // A room's set-up ends once, when its joiner is in or either player failed.
    void endSetup() {
        if (m_setupEnded || (partner && partner->m_setupEnded))
            return;
        m_setupEnded = true;
        m_run.settingUp.fetch_sub(1);
    }

    void read() {
        m_ws.async_read(m_buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec)
                return self->fail("read", ec);
            const auto data = self->m_buffer.cdata();
            self->onMessage(std::string_view(static_cast<const char*>(data.data()), data.size()));
            self->m_buffer.consume(self->m_buffer.size());
            self->read();
        });
    }

    void onMessage(std::string_view message) {
        const auto type = typeOf(message);
        if (type == "rpc") {
            std::int64_t seq = 0, sentAt = 0;
            if (rpcArgs(message, seq, sentAt) && seq >= 0) {
                ++m_worker.received;
                m_worker.latencies.push_back(static_cast<std::int32_t>(m_run.micros() - sentAt));
            }
        } else if (type == "welcome") {
            if (m_role == Role::Creator)
                queue(R"({"t":"createRoom","maxPlayers":2,"name":")" + m_room + "\"}");
            else if (m_role == Role::Joiner)
                queue(R"({"t":"joinRoom","name":")" + m_room + "\"}");
            else if (m_role == Role::Lobby)
                queue(R"({"t":"joinLobby"})");
            else if (onJoined)
                onJoined();
        } else if (type == "joined") {
            if (m_role == Role::Creator || m_role == Role::Joiner) {
                m_run.ready.fetch_add(1);
                if (m_role == Role::Creator)
                    partner->start();
                else
                    endSetup();
                scheduleRpc(true);
            } else if (onJoined) {
                onJoined();
            }
        } else if (type == "left") {
            if (onJoined)
                onJoined();
        } else if (type == "roomList") {
            m_run.lobbyReady.fetch_add(1);
        } else if (type == "roomListUpdate") {
            const int probe = m_run.probe.load();
            if (probe > 0 &&
                message.find("\"name\":\"probe-" + std::to_string(probe) + "\"") != std::string_view::npos) {
                m_worker.lobbyLatencies.push_back(static_cast<std::int32_t>(
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_run.probeSent)
                        .count()));
                m_run.probeSeen.fetch_add(1);
            }
        } else if (type == "error") {
            if (m_run.failures.fetch_add(1) < 5)
                std::cerr << "rooms_load: server error " << message << "\n";
        }
    }

    // Each player sends half of its room's rate, starting at a random phase so rooms do not fire
    // together.
    void scheduleRpc(bool first) {
        const int rate = m_run.rate.load();
        const double perPlayer = rate > 0 ? rate / 2.0 : 2.0;
        auto wait = std::chrono::microseconds(static_cast<long>(1e6 / perPlayer));
        if (first) {
            std::minstd_rand random(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)));
            wait = std::chrono::microseconds(random() % static_cast<unsigned>(wait.count()));
        }
        m_next = first ? Clock::now() + wait : m_next + wait;
        if (m_next < Clock::now() - std::chrono::milliseconds(100))
            m_next = Clock::now(); // fell behind (the rate changed): do not burst to catch up
        m_timer.expires_at(m_next);
        m_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return;
            if (self->m_run.rate.load() > 0) {
                const bool measured = self->m_run.measuring.load();
                if (measured)
                    self->m_run.sent.fetch_add(1);
                // A negative sequence marks RPCs sent outside a measuring window.
                const long seq = measured ? self->m_seq++ : -1;
                self->queue(R"({"t":"rpc","name":"b","args":[)" + std::to_string(seq) + "," +
                            std::to_string(self->m_run.micros()) + "]}");
            }
            self->scheduleRpc(false);
        });
    }

    void queue(std::string text) {
        m_out.push_back(std::move(text));
        if (!m_writing)
            writeNext();
    }

    void writeNext() {
        m_writing = true;
        m_ws.async_write(net::buffer(m_out.front()),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->m_writing = false;
                             if (ec)
                                 return self->fail("write", ec);
                             self->m_out.pop_front();
                             if (!self->m_out.empty())
                                 self->writeNext();
                         });
    }

    Run& m_run;
    Worker& m_worker;
    websocket::stream<beast::tcp_stream> m_ws;
    net::steady_timer m_timer;
    beast::flat_buffer m_buffer;
    std::deque<std::string> m_out;
    bool m_writing = false;
    bool m_setupEnded = false;
    Role m_role;
    std::string m_room;
    std::size_t m_node = 0; // index into Run::servers
    long m_seq = 0;
    Clock::time_point m_next;
};

struct Percentiles {
    double p50 = 0, p99 = 0, max = 0; // ms
    std::size_t count = 0;
};

Percentiles percentiles(std::vector<std::int32_t> samples) {
    Percentiles p;
    p.count = samples.size();
    if (samples.empty())
        return p;
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))] / 1000.0;
    };
    p.p50 = at(0.50);
    p.p99 = at(0.99);
    p.max = samples.back() / 1000.0;
    return p;
}

// Server CPU seconds so far (utime + stime of /proc/PID/stat), or -1.
double cpuSeconds(int pid) {
    if (pid <= 0)
        return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stod(field);
        if (i == 15)
            stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Takes every worker's samples (on its own thread) and clears them.
std::vector<std::int32_t> collect(std::vector<std::unique_ptr<Worker>>& workers, bool lobby, long* received) {
    std::vector<std::int32_t> all;
    for (auto& worker : workers) {
        std::promise<std::pair<std::vector<std::int32_t>, long>> done;
        net::post(worker->ioc, [&] {
            auto& samples = lobby ? worker->lobbyLatencies : worker->latencies;
            done.set_value({std::exchange(samples, {}), std::exchange(worker->received, 0)});
        });
        auto [samples, count] = done.get_future().get();
        all.insert(all.end(), samples.begin(), samples.end());
        if (received)
            *received += count;
    }
    return all;
}

struct Measure {
    Percentiles latency;
    double delivered = 0;  // share of expected deliveries
    double perSecond = 0;  // deliveries per second
    double serverCpu = -1; // percent of one core
    double loadCpu = -1;   // this program's
};

// Sends at `rate` per room for `seconds`, recording only RPCs sent in that window.
Measure measure(Run& run, std::vector<std::unique_ptr<Worker>>& workers, const Options& options, int rate,
                int seconds) {
    run.rate = rate;
    std::this_thread::sleep_for(std::chrono::seconds(1)); // settle at the new rate
    collect(workers, false, nullptr);
    run.sent = 0;
    const double cpu0 = cpuSeconds(options.serverPid), own0 = cpuSeconds(getpid());
    run.measuring = true;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    run.measuring = false;
    const double cpu1 = cpuSeconds(options.serverPid), own1 = cpuSeconds(getpid());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // late deliveries still count
    long received = 0;
    auto samples = collect(workers, false, &received);
    Measure m;
    m.latency = percentiles(std::move(samples));
    const long expected = 2 * run.sent.load();
    m.delivered = expected > 0 ? static_cast<double>(m.latency.count) / static_cast<double>(expected) : 0;
    m.perSecond = static_cast<double>(m.latency.count) / seconds;
    if (cpu0 >= 0 && cpu1 >= 0)
        m.serverCpu = 100.0 * (cpu1 - cpu0) / seconds;
    m.loadCpu = 100.0 * (own1 - own0) / seconds;
    return m;
}

void print(const char* label, int rate, const Options& options, const Measure& m) {
    std::printf("%-9s %5d RPC/s per room  %8.0f deliveries/s  p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms  "
                "delivered %6.2f %%",
                label, rate, m.perSecond, m.latency.p50, m.latency.p99, m.latency.max, 100.0 * m.delivered);
    if (m.serverCpu >= 0)
        std::printf("  server CPU %5.1f %%", m.serverCpu);
    std::printf("  load CPU %5.1f %%", m.loadCpu);
    std::printf("\n");
    (void)options;
    std::fflush(stdout);
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int usage() {
    std::cerr << "usage: rooms_load --port P[,P2,...] [--rooms N] [--rate R] [--seconds S] [--lobby M] "
                 "[--threads T] "
                 "[--server-pid PID] [--no-ceiling]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--port")
            options.port = value();
        else if (arg == "--rooms")
            options.rooms = std::atoi(value().c_str());
        else if (arg == "--rate")
            options.rate = std::atoi(value().c_str());
        else if (arg == "--seconds")
            options.seconds = std::atoi(value().c_str());
        else if (arg == "--lobby")
            options.lobby = std::atoi(value().c_str());
        else if (arg == "--threads")
            options.threads = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--server-pid")
            options.serverPid = std::atoi(value().c_str());
        else if (arg == "--no-ceiling")
            options.ceiling = false;
        else
            return usage();
    }
    if (options.port.empty() || options.rooms < 1 || options.rate < 2 || options.seconds < 1)
        return usage();

    Run run;
    for (std::size_t at = 0; at <= options.port.size();) {
        const auto comma = std::min(options.port.find(',', at), options.port.size());
        run.servers.emplace_back(net::ip::make_address("127.0.0.1"),
                                 static_cast<unsigned short>(std::stoi(options.port.substr(at, comma - at))));
        at = comma + 1;
    }
    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < options.threads; ++i)
        workers.push_back(std::make_unique<Worker>());
    std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
    for (auto& worker : workers) {
        guards.push_back(net::make_work_guard(worker->ioc));
        worker->thread = std::thread([w = worker.get()] { w->ioc.run(); });
    }
    std::vector<std::shared_ptr<Client>> clients;
    std::size_t nextWorker = 0;
    const auto worker = [&]() -> Worker& { return *workers[nextWorker++ % workers.size()]; };

    // --- rooms: a creator, then its partner once the room exists; at most 64 rooms being set up ---
    const auto setupStart = Clock::now();
    for (int r = 0; r < options.rooms; ++r) {
        const std::string name = "load-" + std::to_string(r);
        const std::size_t node = static_cast<std::size_t>(r) % run.servers.size();
        auto creator = std::make_shared<Client>(run, worker(), Client::Role::Creator, name, node);
        creator->partner = std::make_shared<Client>(run, worker(), Client::Role::Joiner, name, node);
        clients.push_back(creator);
        clients.push_back(creator->partner);
        waitFor([&] { return run.settingUp.load() < 64; }, std::chrono::seconds(30));
        run.settingUp.fetch_add(1);
        creator->start();
    }
    if (!waitFor([&] { return run.ready.load() >= 2 * options.rooms; }, std::chrono::seconds(60))) {
        std::cerr << "rooms_load: only " << run.ready.load() << " of " << 2 * options.rooms
                  << " players reached their rooms\n";
        return 1;
    }
    std::printf("connected %d clients in %d rooms in %.1f s\n", 2 * options.rooms, options.rooms,
                std::chrono::duration<double>(Clock::now() - setupStart).count());

    // --- 1. the base rate ---
    const Measure base = measure(run, workers, options, options.rate, options.seconds);
    print("base", options.rate, options, base);
    const bool baseMet = base.latency.p99 <= 10.0 && base.delivered >= 0.999;

    // --- 2. the ceiling ---
    int ceiling = baseMet ? options.rate : 0;
    double ceilingDeliveries = baseMet ? base.perSecond : 0;
    if (options.ceiling && baseMet) {
        // Steps of half the base rate: 15, 20, 25, ... for a base of 10.
        const int step = std::max(1, options.rate / 2);
        for (int rate = options.rate + step; rate <= 40 * options.rate; rate += step) {
            const Measure m = measure(run, workers, options, rate, std::max(3, options.seconds / 2));
            print("ramp", rate, options, m);
            if (m.latency.p99 > 10.0 || m.delivered < 0.999)
                break;
            ceiling = rate;
            ceilingDeliveries = m.perSecond;
        }
    }

    // --- 3. the lobby, with the base load running ---
    run.rate = options.rate;
    Percentiles lobby;
    if (options.lobby > 0) {
        for (int i = 0; i < options.lobby; ++i) {
            auto member = std::make_shared<Client>(run, worker(), Client::Role::Lobby, "");
            clients.push_back(member);
            member->start();
            if (i % 100 == 99)
                waitFor([&] { return run.lobbyReady.load() > i - 100; }, std::chrono::seconds(30));
        }
        if (!waitFor([&] { return run.lobbyReady.load() >= options.lobby; }, std::chrono::seconds(60))) {
            std::cerr << "rooms_load: only " << run.lobbyReady.load() << " lobby members\n";
            return 1;
        }
        auto probe = std::make_shared<Client>(run, worker(), Client::Role::Probe, "");
        std::atomic<int> answers{0};
        probe->onJoined = [&answers] { answers.fetch_add(1); };
        clients.push_back(probe);
        probe->start();
        waitFor([&] { return answers.load() >= 1; }, std::chrono::seconds(10));
        collect(workers, true, nullptr);
        for (int k = 1; k <= 5; ++k) {
            run.probeSeen = 0;
            run.probe = k;
            run.probeSent = Clock::now();
            const int before = answers.load();
            probe->send(R"({"t":"createRoom","maxPlayers":2,"name":"probe-)" + std::to_string(k) + "\"}");
            waitFor([&] { return run.probeSeen.load() >= options.lobby; }, std::chrono::seconds(10));
            waitFor([&] { return answers.load() > before; }, std::chrono::seconds(10));
            probe->send(R"({"t":"leaveRoom"})");
            waitFor([&] { return answers.load() > before + 1; }, std::chrono::seconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        run.probe = 0;
        lobby = percentiles(collect(workers, true, nullptr));
        std::printf(
            "lobby     %d members, 5 changes: push p50 %.2f ms  p99 %.2f ms  max (last member) %.2f ms  "
            "(%zu of %d updates)\n",
            options.lobby, lobby.p50, lobby.p99, lobby.max, lobby.count, 5 * options.lobby);
    }

    std::printf("\nsummary: %d clients, %d rooms; base %d RPC/s per room: p99 %.2f ms (target <= 10 ms: %s); "
                "ceiling %d RPC/s per room (%.0f deliveries/s)",
                2 * options.rooms, options.rooms, options.rate, base.latency.p99, baseMet ? "met" : "NOT met",
                ceiling, ceilingDeliveries);
    if (options.lobby > 0)
        std::printf("; lobby push to %d members: max %.2f ms (target <= 50 ms: %s)", options.lobby, lobby.max,
                    lobby.max <= 50.0 && lobby.count == static_cast<std::size_t>(5 * options.lobby)
                        ? "met"
                        : "NOT met");
    std::printf("; setup failures %d\n", run.failures.load());
    std::fflush(stdout);

    // Leave without closing every socket politely: the server's clean-up of 6,000 vanishing
    // connections is part of what it must cope with.
    std::_Exit(0);
}
