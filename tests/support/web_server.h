#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport {

// The tests' web server (web_server.py beside this file) in a child
// process, on 127.0.0.1 only, for the life of the object: an origin server
// and a proxy at port, a port that accepts and never answers (silentPort),
// and one that refuses (closedPort). Throws std::runtime_error when it does
// not start.
class WebServer
{
public:
    // script: the path of web_server.py.
    explicit WebServer(const std::string &script);
    ~WebServer();
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    int port() const { return m_port; }
    int silentPort() const { return m_silentPort; }
    int closedPort() const { return m_closedPort; }
    // "http://127.0.0.1:PORT", for http_proxy and https_proxy.
    std::string proxy() const;

    // The server's JSON line about the requests so far, and forgetting them.
    std::string log();
    void reset();

private:
    std::string ask(const std::string &command);

    pid_t m_pid = -1;
    int m_toServer = -1;
    int m_fromServer = -1;
    std::string m_pending;
    int m_port = 0;
    int m_silentPort = 0;
    int m_closedPort = 0;
};

} // namespace testsupport
