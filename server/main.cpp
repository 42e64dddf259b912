// lumbrik-server: the game's services in one binary. Each role runs when its listen address is set
// (settings file [server] section, or the flags of the same names); `pack-questions` builds the
// question archive instead, and `reports list|resolve ID` show and close the players' question
// reports in the leaderboard's database. Logs go to standard error; standard output carries only the
// "listening ROLE HOST:PORT" lines, so that scripts and tests can learn the ports.

#include "common/address_limits.h"
#include "common/cluster_settings.h"
#include "common/http_limits.h"
#include "common/listener.h"
#include "common/metrics.h"
#include "common/operations_routes.h"
#include "common/redis_client.h"
#include "content/content_host.h"
#include "content/pack_questions.h"
#include "leaderboard/leaderboard_service.h"
#include "leaderboard/postgres_store.h"
#include "leaderboard/report_commands.h"
#include "leaderboard/score_store.h"
#include "protocol/content.h"
#include "protocol/leaderboard_protocol.h"
#include "protocol/settings.h"
#include "rooms/rooms_listener.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <sched.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;
using namespace lumbrik;
using namespace lumbrik::server;

struct Options {
    std::string config = defaultSettingsPath().string();
    std::optional<std::string> leaderboardListen, contentListen, roomsListen, contentRoot, db;
    bool noRateLimit = false;
    std::string table, archive, retired;
    bool passwordFromSettings = false;
    bool openOnly = false;
    std::int64_t reportId = 0;
};

// Open connections get this long to finish after a stop signal.
constexpr auto kStopGrace = std::chrono::seconds(10);

std::string endpointText(const net::ip::tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

// Binds one role's listener; a failure names the role and the address it was given.
template <class L>
net::ip::tcp::endpoint bindRole(L& listener, net::io_context& ioc, const char* role,
                                const std::string& address) {
    try {
        return listener.bind(resolveListenAddress(ioc, address));
    } catch (const boost::system::system_error& e) {
        throw std::runtime_error(std::string("role ") + role + ": " + address +
                                 " is not bound: " + e.code().message());
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("role ") + role + ": " + e.what());
    }
}

std::shared_ptr<net::ssl::context> makeTls(const Settings::Server& server) {
    if (server.tlsCert.empty() && server.tlsKey.empty())
        return nullptr;
    if (server.tlsCert.empty() || server.tlsKey.empty())
        throw std::runtime_error("TLS needs both server.tls_cert and server.tls_key");
    auto tls = std::make_shared<net::ssl::context>(net::ssl::context::tls_server);
    tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                     net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                     net::ssl::context::no_tlsv1_1);
    tls->use_certificate_chain_file(server.tlsCert);
    tls->use_private_key_file(server.tlsKey, net::ssl::context::pem);
    return tls;
}

// Descriptors kept back from the connection cap: databases, log files, the content host's open
// files, and room for new clients to be accepted while old ones are shed.
constexpr std::size_t kDescriptorReserve = 128;

std::size_t connectionCap(const HttpLimits& limits) {
    rlimit files{};
    std::size_t cap = 0;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
        files.rlim_cur > 2 * kDescriptorReserve)
        cap = static_cast<std::size_t>(files.rlim_cur) - kDescriptorReserve;
    if (limits.maxOpenConnections > 0)
        cap = cap == 0 ? limits.maxOpenConnections : std::min(cap, limits.maxOpenConnections);
    return cap;
}

void describeMetrics(Metrics& metrics, const std::shared_ptr<SessionTracker>& tracker) {
    metrics.describeCounter("lumbrik_http_requests_total",
                            "HTTP requests answered, by role, route and status");
    metrics.describeHistogram("lumbrik_http_request_seconds",
                              "time from a request read to its answer, by role and route");
    metrics.addGauge("lumbrik_open_connections", "open connections of every role",
                     [tracker] { return static_cast<double>(tracker->size()); });
    metrics.addGauge(
        "lumbrik_shed_connections_total", "idle connections closed to keep descriptors free",
        [tracker] { return static_cast<double>(tracker->shedTotal()); }, {}, "counter");
}

// The route label of a leaderboard path: its script, or "other".
std::string leaderboardRoute(std::string_view path) {
    for (const std::string_view known :
         {std::string_view(leaderboard::kAddScorePath), std::string_view(leaderboard::kScoreListPath),
          std::string_view(leaderboard::kReportPath), std::string_view(kHealthPath),
          std::string_view(kMetricsPath)}) {
        if (path == known)
            return std::string(known);
    }
    return "other";
}

std::string contentRoute(std::string_view path) {
    return path == kHealthPath || path == kMetricsPath ? std::string(path) : std::string("file");
}

int runServer(const Settings& settings, const HttpLimits& httpLimits, const rooms::RoomsLimits& roomsLimits,
              const rooms::RoomsNodeSettings& roomsNodes, const ClusterSettings& cluster, bool rateLimit,
              const char* executable, spdlog::logger& log) {
    const auto& server = settings.server;
    if (server.leaderboardListen.empty() && server.contentListen.empty() && server.roomsListen.empty()) {
        log.error(
            "no role to run: set a listen address (--leaderboard-listen, --content-listen, --rooms-listen)");
        return 1;
    }

    net::io_context ioc;
    auto tracker = std::make_shared<SessionTracker>();
    auto metrics = std::make_shared<Metrics>();
    describeMetrics(*metrics, tracker);
    // Storage calls run here, never on the threads that serve connections.
    std::shared_ptr<net::thread_pool> storagePool;
    const std::size_t maxOpen = connectionCap(httpLimits);
    std::vector<std::shared_ptr<Listener>> listeners;
    std::unique_ptr<LeaderboardService> leaderboard;
    std::shared_ptr<rooms::RoomsListener> roomsListener;
    try {
        const auto tls = makeTls(server);
        const Result<AddressExemptions> exemptions = AddressExemptions::parse(server.perAddressExempt);
        if (!exemptions)
            throw std::runtime_error("server.per_address_exempt: " + exemptions.error());
        if (!server.perAddressExempt.empty())
            log.info("per-address caps do not apply to: {}", server.perAddressExempt);
        const Result<AddressExemptions> metricsAllowed = AddressExemptions::parse(cluster.metricsAllow);
        if (!metricsAllowed)
            throw std::runtime_error("cluster.metrics_allow: " + metricsAllowed.error());
        const auto startRole = [&](const char* role, const std::string& address, Handler handler,
                                   const std::function<void(SessionConfig&)>& configure = {}) {
            auto config = std::make_shared<SessionConfig>();
            config->role = role;
            config->handler = withOperationsRoutes(std::move(handler), metrics, *metricsAllowed);
            config->metrics = metrics;
            config->maxOpen = maxOpen;
            if (configure)
                configure(*config);
            config->tls = tls;
            config->log = &log;
            // Each role counts its own connections.
            config->addresses.exemptions = *exemptions;
            config->addresses.connections =
                std::make_shared<AddressCounter>(httpLimits.maxConnectionsPerAddress);
            auto listener = std::make_shared<Listener>(ioc, config, tracker);
            const auto bound = bindRole(*listener, ioc, role, address);
            listeners.push_back(listener);
            std::cout << "listening " << role << " " << endpointText(bound) << std::endl;
            log.info("role={} listening on {}{}", role, endpointText(bound), tls ? " (TLS)" : "");
        };
        if (!server.leaderboardListen.empty()) {
            if (settings.secrets.leaderboardSecret.empty())
                throw std::runtime_error(
                    "secrets.leaderboard_secret is empty; the leaderboard cannot check posts");
            LeaderboardOptions options;
            options.secret = settings.secrets.leaderboardSecret;
            options.rateLimit = rateLimit;
            options.metrics = metrics;
            const auto defaultDb = (defaultDataDir() / "leaderboard.sqlite").string();
            std::unique_ptr<ScoreStore> store;
            if (!cluster.redis.empty()) {
                if (!isPostgresDatabase(server.db))
                    throw std::runtime_error(
                        "cluster.redis needs a PostgreSQL database (server.db = postgresql://...)");
                PostgresStoreOptions pg;
                pg.redis = std::make_shared<RedisClient>(cluster.redis);
                pg.redisPrefix = cluster.redisPrefix;
                options.sharedLimits = std::make_shared<SharedPostLimits>(pg.redis, cluster.redisPrefix);
                store = std::make_unique<PostgresStore>(server.db, pg);
                log.info("role=leaderboard shares its order and post limits through Redis at {}",
                         cluster.redis);
            } else {
                store = openScoreStore(server.db, defaultDb);
            }
            leaderboard = std::make_unique<LeaderboardService>(std::move(store), options, log);
            storagePool = std::make_shared<net::thread_pool>(4);
            startRole(
                "leaderboard", server.leaderboardListen,
                [service = leaderboard.get()](const Request& req, const ClientInfo& client) {
                    return service->handle(req, client);
                },
                [&](SessionConfig& config) {
                    config.storagePool = storagePool;
                    config.mayWait = [service = leaderboard.get()](const Request& req) {
                        return service->mayWait(req);
                    };
                    config.routeOf = leaderboardRoute;
                });
        }
        if (!server.contentListen.empty()) {
            std::string root = server.contentRoot;
            if (root.empty()) {
                const auto found = ContentFiles::locateHost(ContentFiles::currentExecutable(executable));
                if (!found)
                    throw std::runtime_error("no folder for the content host; set server.content_root");
                root = found->string();
            }
            startRole("content", server.contentListen, makeContentHostHandler(root, log),
                      [](SessionConfig& config) { config.routeOf = contentRoute; });
        }
        if (!server.roomsListen.empty()) {
            roomsListener =
                std::make_shared<rooms::RoomsListener>(roomsLimits, tls, tracker, &log, 0, *exemptions);
            const auto bound = bindRole(*roomsListener, ioc, "rooms", server.roomsListen);
            if (!roomsNodes.redis.empty()) {
                // Clients are sent to this node at node_url; by default the address it listens on.
                std::string nodeUrl = roomsNodes.nodeUrl;
                if (nodeUrl.empty()) {
                    if (bound.address().is_unspecified())
                        throw std::runtime_error("rooms.redis needs rooms.node_url when rooms_listen is " +
                                                 server.roomsListen +
                                                 " (the address clients reach this node at)");
                    nodeUrl = (tls ? "wss://" : "ws://") + endpointText(bound);
                }
                auto redis =
                    std::make_shared<RedisClient>(roomsNodes.redis, std::chrono::milliseconds(300), 8,
                                                  "the shared room directory (Redis) is not reachable");
                roomsListener->joinNodes(redis, cluster.redisPrefix, nodeUrl);
                log.info("role=rooms shares its rooms through Redis at {} as {}", roomsNodes.redis, nodeUrl);
            }
            std::cout << "listening rooms " << endpointText(bound) << std::endl;
            log.info("role=rooms listening on {}{}", endpointText(bound), tls ? " (TLS)" : "");
            const auto* stats = &roomsListener->stats();
            metrics->addGauge("lumbrik_rooms", "open rooms",
                              [stats] { return static_cast<double>(stats->rooms.load()); });
            metrics->addGauge("lumbrik_rooms_players", "connected players",
                              [stats] { return static_cast<double>(stats->players.load()); });
            metrics->addGauge(
                "lumbrik_rooms_messages_total", "client messages handled",
                [stats] { return static_cast<double>(stats->messages.load()); }, {}, "counter");
        }
        if (!cluster.metricsListen.empty())
            startRole("metrics", cluster.metricsListen, Handler{},
                      [](SessionConfig& config) { config.routeOf = contentRoute; });
    } catch (const std::exception& e) {
        log.error("cannot start: {}", e.what());
        return 1;
    }

    net::signal_set signals(ioc, SIGTERM, SIGINT);
    net::steady_timer drain(ioc);
    std::chrono::steady_clock::time_point deadline;
    std::function<void()> waitForSessions = [&] {
        if (tracker->size() == 0 || std::chrono::steady_clock::now() >= deadline) {
            if (tracker->size() != 0)
                log.warn("closing {} connection(s) that did not finish in time", tracker->size());
            ioc.stop();
            return;
        }
        drain.expires_after(std::chrono::milliseconds(20));
        drain.async_wait([&](boost::system::error_code ec) {
            if (!ec)
                waitForSessions();
        });
    };
    signals.async_wait([&](boost::system::error_code ec, int signal) {
        if (ec)
            return;
        log.info("signal {}: stopping; {} open connection(s)", signal, tracker->size());
        for (const auto& listener : listeners)
            listener->stop();
        if (roomsListener)
            roomsListener->stop();
        tracker->stopAll();
        deadline = std::chrono::steady_clock::now() + kStopGrace;
        waitForSessions();
    });

    for (const auto& listener : listeners)
        listener->run();
    if (roomsListener)
        roomsListener->run();
    // One thread per CPU this process may run on (taskset, a cgroup), up to four: more threads than
    // cores only adds switches to the latency.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int allowed = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    const unsigned threads = std::clamp(static_cast<unsigned>(allowed), 1u, 4u);
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i)
        pool.emplace_back([&ioc] { ioc.run(); });
    ioc.run();
    for (auto& thread : pool)
        thread.join();
    if (storagePool)
        storagePool->join();
    log.info("stopped");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"lumbrik-server " LUMBRIK_VERSION
                 ": the leaderboard, content host and rooms service of Lumbrik Quiz"};
    Options options;
    app.add_option("--config", options.config, "settings file")->capture_default_str();
    app.add_option("--leaderboard-listen", options.leaderboardListen,
                   "HOST:PORT of the leaderboard (port 0: any)");
    app.add_option("--content-listen", options.contentListen, "HOST:PORT of the content host (port 0: any)");
    app.add_option("--rooms-listen", options.roomsListen, "HOST:PORT of the rooms service (port 0: any)");
    app.add_option("--content-root", options.contentRoot, "folder the content host serves");
    app.add_option("--db", options.db, "leaderboard storage: sqlite:PATH, a plain path, or postgresql://...");
    app.add_flag("--no-rate-limit", options.noRateLimit, "accept any number of posts per client address");
    app.set_version_flag("--version", std::string("lumbrik-server ") + LUMBRIK_VERSION,
                         "print the version and exit");

    auto* pack =
        app.add_subcommand("pack-questions", "build the password-protected question archive from a table");
    pack->add_option("TABLE", options.table, "question table")->required();
    pack->add_option("-o,--output", options.archive, "archive to write")->required();
    pack->add_flag("--password-from-settings", options.passwordFromSettings,
                   "take the password from secrets.archive_password")
        ->required();
    pack->add_option("--retired", options.retired,
                     "file of question ids (one a line) whose rows are left out of the archive");

    auto* reports = app.add_subcommand("reports", "the players' reports of questions");
    reports->require_subcommand(1);
    // The database options may follow the subcommand too.
    reports->fallthrough();
    auto* reportsList = reports->add_subcommand("list", "list the reports, oldest first");
    reportsList->fallthrough();
    reportsList->add_flag("--open", options.openOnly, "only the reports not yet resolved");
    auto* reportsResolve = reports->add_subcommand("resolve", "mark a report resolved");
    reportsResolve->fallthrough();
    reportsResolve->add_option("ID", options.reportId, "the report's number (first column of the list)")
        ->required()
        ->check(CLI::PositiveNumber);

    CLI11_PARSE(app, argc, argv);

    auto log =
        std::make_shared<spdlog::logger>("lumbrik-server", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    log->set_pattern("%Y-%m-%dT%H:%M:%S.%e %l %v");
    log->flush_on(spdlog::level::info);

    // The server refuses a settings file it cannot read, and one with a section or key that no
    // program reads: a mistyped key would otherwise leave a role off or a secret empty.
    SettingsKeys serverKeys = serverOnlySections();
    serverKeys["rooms"] = rooms::roomsSettingNames();
    serverKeys["http"] = httpSettingNames();
    serverKeys["cluster"] = clusterSettingNames();
    Result<LoadedSettings> loaded = loadSettings(options.config, serverKeys);
    if (!loaded) {
        log->error("settings not usable: {}", loaded.error());
        return 1;
    }
    for (const auto& warning : loaded->warnings)
        log->error("{}", warning);
    if (!loaded->warnings.empty()) {
        log->error("settings not usable: {} unknown section(s) or key(s) in {}", loaded->warnings.size(),
                   options.config);
        return 1;
    }
    Settings& settings = loaded.value().settings;

    if (*pack)
        return packQuestionsCommand(options.table, options.archive, settings.secrets.archivePassword, *log,
                                    options.retired);

    const auto override = [](std::string& target, const std::optional<std::string>& value) {
        if (value)
            target = *value;
    };
    override(settings.server.leaderboardListen, options.leaderboardListen);
    override(settings.server.contentListen, options.contentListen);
    override(settings.server.roomsListen, options.roomsListen);
    override(settings.server.contentRoot, options.contentRoot);
    override(settings.server.db, options.db);
    if (*reports) {
        try {
            const auto store =
                openScoreStore(settings.server.db, (defaultDataDir() / "leaderboard.sqlite").string());
            if (*reportsList) {
                listReports(*store, options.openOnly, std::cout);
                return 0;
            }
            const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            return resolveReport(*store, options.reportId, now, std::cout, std::cerr);
        } catch (const std::exception& e) {
            log->error("reports: {}", e.what());
            return 1;
        }
    }
    const Result<rooms::RoomsSection> roomsLimits = rooms::loadRoomsLimits(options.config);
    if (!roomsLimits) {
        log->error("{}", roomsLimits.error());
        return 1;
    }
    const Result<HttpLimits> httpLimits = loadHttpLimits(options.config);
    if (!httpLimits) {
        log->error("{}", httpLimits.error());
        return 1;
    }
    const Result<ClusterSettings> cluster = loadClusterSettings(options.config);
    if (!cluster) {
        log->error("{}", cluster.error());
        return 1;
    }
    return runServer(settings, *httpLimits, roomsLimits->limits, roomsLimits->nodes, *cluster,
                     !options.noRateLimit, argv[0], *log);
}
