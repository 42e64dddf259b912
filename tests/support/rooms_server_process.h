#pragma once
// The built lumbrik-server running only its rooms role on 127.0.0.1 with an ephemeral port, in a
// temporary folder of its own (settings file, log, certificates), for end-to-end tests of the game's
// rooms client. With TLS it makes a test CA and a certificate for 127.0.0.1 signed by it; `settings`
// is more of the settings file (a [rooms] section of limits, say).

#include "protocol/files.h"
#include "support/server_process.h"
#include "support/test_app.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace lumbrik::testing {

class RoomsServerProcess {
  public:
    enum class Security { Plain, Tls };

    explicit RoomsServerProcess(Security security = Security::Plain, const std::string& settings = "")
        : m_dir(makeTempDir("lumbrik-rooms-e2e")) {
        std::string serverSection;
        if (security == Security::Tls) {
            if (!makeCertificates()) {
                m_error = "openssl failed: " + files::readAll(m_dir / "openssl.log").value_or("");
                return;
            }
            serverSection = "tls_cert = \"" + (m_dir / "server.pem").string() + "\"\ntls_key = \"" +
                            (m_dir / "server.key").string() + "\"\n";
        }
        const auto config = m_dir / "lumbrik.toml";
        std::ofstream(config) << "[server]\n" << serverSection << settings;
        m_process = std::make_unique<ServerProcess>(std::vector<std::string>{LUMBRIK_SERVER_BINARY,
                                                                             "--config", config.string(),
                                                                             "--rooms-listen", "127.0.0.1:0"},
                                                    m_dir / "server.log");
        const std::string line = m_process->readLine(std::chrono::seconds(10));
        const std::string prefix = "listening rooms ";
        if (!line.starts_with(prefix)) {
            m_error = "the server said \"" + line + "\"; log: " + log();
            return;
        }
        m_url = (security == Security::Tls ? "wss://" : "ws://") + line.substr(prefix.size());
    }
    ~RoomsServerProcess() {
        m_process.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    RoomsServerProcess(const RoomsServerProcess&) = delete;
    RoomsServerProcess& operator=(const RoomsServerProcess&) = delete;

    // Empty when the server did not start; error() says why.
    const std::string& url() const { return m_url; }
    const std::string& error() const { return m_error; }
    // The port of url(); 0 when the server did not start.
    std::uint16_t port() const {
        return m_url.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(m_url.substr(m_url.rfind(':') + 1)));
    }
    std::filesystem::path caFile() const { return m_dir / "ca.pem"; }
    std::string log() const { return files::readAll(m_dir / "server.log").value_or(""); }
    // SIGTERM; the exit status, or -1.
    int stop() { return m_process->terminate(std::chrono::seconds(5)); }

  private:
    bool makeCertificates() {
        const std::string d = m_dir.string();
        const std::string script =
            "cd '" + d +
            "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=RoomsTestCA -keyout ca.key "
            "-out ca.pem"
            " && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr"
            " && printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > ext.cnf"
            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
            " -extfile ext.cnf -out server.pem";
        return std::system(("(" + script + ") >'" + d + "/openssl.log' 2>&1").c_str()) == 0;
    }

    std::filesystem::path m_dir;
    std::unique_ptr<ServerProcess> m_process;
    std::string m_url;
    std::string m_error;
};

} // namespace lumbrik::testing
