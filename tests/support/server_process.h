#pragma once
// The built lumbrik-server as a child process of a test: its standard output on a pipe (to read
// the "listening ROLE HOST:PORT" lines), its log in a file, SIGTERM to stop it, and a kill when a
// test leaves early.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace lumbrik::testing {

// The server as a child process with its standard output on a pipe; killed if a test leaves early.
class ServerProcess {
  public:
    explicit ServerProcess(std::vector<std::string> args, const std::filesystem::path& errLog) {
        int out[2];
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            const int err = open(errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0)
                dup2(err, STDERR_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (auto& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        m_out = out[0];
    }
    ~ServerProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The next line on standard output, or "" after `limit` without one.
    std::string readLine(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const auto end = m_pending.find('\n'); end != std::string::npos) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{m_out, POLLIN, 0};
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char buffer[256];
            const auto got = read(m_out, buffer, sizeof buffer);
            if (got <= 0)
                return {};
            m_pending.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // Sends SIGTERM and waits up to `limit`; the exit status, or -1 when it did not end normally.
    int terminate(std::chrono::milliseconds limit) {
        kill(m_pid, SIGTERM);
        return wait(limit);
    }

    // Waits up to `limit` for the process to end by itself; the exit status, or -1 when it did not
    // end normally in time.
    int wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

  private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_pending;
};

} // namespace lumbrik::testing
