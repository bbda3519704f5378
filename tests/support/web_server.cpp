/*
 * Runs the Python test server as a child process joined to two pipes, and talks to it one line at
 * a time. The constructor forks the child and points its standard input and output at the pipes.
 * It then reads the server's first line to learn the three ports. log and reset send a one-line
 * command through ask and return the one-line answer; ask keeps any bytes past the first newline
 * in m_pending for the next call. The destructor closes both pipe ends, waits for the child to
 * exit, and kills it if it does not.
 */
#include "tests/support/web_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

// The number after "name": in the server's first line.
int portIn(const std::string &line, const std::string &name)
{
    const std::size_t at = line.find("\"" + name + "\":");
    if (at == std::string::npos)
        throw std::runtime_error("web server: no " + name + " port in " + line);
    // Skips the quote, the name, the quote and the colon: for {"port": 8080} the match is at 1,
    // and 1 + 4 + 3 = 8, so stoi reads " 8080}", skipping the blank and stopping at the brace.
    return std::stoi(line.substr(at + name.size() + 3));
}

} // namespace

WebServer::WebServer(const std::string &script)
{
    int in[2];
    int out[2];
    // O_CLOEXEC keeps the original pipe ends out of the executed server; only the copies dup2
    // makes onto 0 and 1 survive the exec, so the server sees end of input once the parent closes
    // in[1].
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("web server: pipe failed");
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("web server: fork failed");
    // In the child. If python3 cannot be started it exits with 127, and the parent's first read
    // then gets end of file and throws.
    if (m_pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execlp("python3", "python3", script.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_toServer = in[1];
    m_fromServer = out[0];
    // An empty command writes nothing, so this only waits for the line the server prints when it
    // starts, the one holding the ports.
    const std::string ports = ask(std::string());
    m_port = portIn(ports, "port");
    m_silentPort = portIn(ports, "silent");
    m_closedPort = portIn(ports, "closed");
}

WebServer::~WebServer()
{
    if (m_toServer >= 0)
        ::close(m_toServer);
    if (m_fromServer >= 0)
        ::close(m_fromServer);
    if (m_pid <= 0)
        return;
    // The end of its input ends the server; one that hangs is killed.
    for (int i = 0; i < 50; ++i) {
        // Fifty checks 100 ms apart give the server about five seconds to exit; after SIGKILL the
        // blocking waitpid reaps it.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

std::string WebServer::proxy() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string WebServer::log()
{
    return ask("log\n");
}

void WebServer::reset()
{
    ask("reset\n");
}

std::string WebServer::ask(const std::string &command)
{
    if (!command.empty() &&
        ::write(m_toServer, command.data(), command.size()) != static_cast<ssize_t>(command.size()))
        throw std::runtime_error("web server: cannot write to it");
    // One 20-second deadline covers every read of this call; poll waits only for the time left.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_pending.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd wanted{m_fromServer, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wanted, 1, static_cast<int>(left.count())) <= 0)
            throw std::runtime_error("web server: no answer");
        char buffer[65536];
        const ssize_t got = ::read(m_fromServer, buffer, sizeof buffer);
        if (got <= 0)
            throw std::runtime_error("web server: it ended");
        m_pending.append(buffer, static_cast<std::size_t>(got));
    }
    // Only the first line is returned; a second line that came in the same read stays in m_pending
    // and answers the next call without a read.
    const std::size_t end = m_pending.find('\n');
    std::string line = m_pending.substr(0, end);
    m_pending.erase(0, end + 1);
    return line;
}

} // namespace testsupport
