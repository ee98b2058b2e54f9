/*
 * Runs a loopback HTTP server: one acceptor thread polls the listener and a wake pipe, and each
 * accepted connection gets its own thread that reads one request, looks up its path in the routes
 * under the mutex, records the target and answers once. The destructor sets stopping_ and writes
 * to the pipe, which wakes every poll so threads can finish; it then joins the acceptor before the
 * connection threads, so the list no longer grows while it is drained.
 */
#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zvt::test {

namespace {

// Loops over partial sends and retries after EINTR. MSG_NOSIGNAL makes a closed peer return an
// error instead of raising SIGPIPE.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Status codes not listed here still get a reason phrase, "Status", so the status line stays well
// formed.
const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

HttpTestServer::HttpTestServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("test HTTP server: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads back the port that was
    // actually bound.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error(std::string("test HTTP server: ") + std::strerror(errno));
    port_ = ntohs(address.sin_port);
    // The acceptor starts last, after the listener, pipe and port are all set up.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
    // stopping_ is set before the wake byte is written, so any thread woken by the pipe already
    // sees it. The byte is never read, so the pipe stays readable and wakes every later poll too.
    stopping_ = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &byte, 1);
    acceptor_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        // Swapping under the lock lets the joins run without holding the mutex, which connection
        // threads need while they handle a request.
        connections.swap(connections_);
    }
    for (std::thread& t : connections) t.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void HttpTestServer::serve(const std::string& path, Response response) {
    std::lock_guard lock(mutex_);
    // A later call for the same path replaces the earlier response.
    routes_[path] = std::move(response);
}

void HttpTestServer::redirect(const std::string& path, const std::string& location) {
    std::lock_guard lock(mutex_);
    routes_[path] = Response{302, "", "text/html", Response::Mode::Normal};
    locations_[path] = location;
}

std::string HttpTestServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> HttpTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> HttpTestServer::requestsFor(const std::string& path) const {
    std::vector<std::string> found;
    // Compares only the part before '?', so "/a?x=1" counts for "/a".
    for (const std::string& target : requests())
        if (target.substr(0, target.find('?')) == path) found.push_back(target);
    return found;
}

void HttpTestServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // After EINTR the loop falls through to the stop check and then back to poll.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (stopping_) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept does not end the loop; the next poll decides.
        if (client < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, client] {
            handle(client);
            ::close(client);
        });
    }
}

// Waits until the server stops or the client goes away; true when the server stops.
bool HttpTestServer::waitForStop(int client) const {
    for (;;) {
        pollfd fds[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
        if (stopping_) return true;
        // Any event, including hang-up or error, leads to a recv; data is read and discarded, and
        // 0 or -1 means the client is gone.
        if (fds[0].revents != 0) {
            char buffer[256];
            if (::recv(client, buffer, sizeof(buffer), 0) <= 0) return false;
        }
    }
}

void HttpTestServer::handle(int client) {
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the headers; any request body is ignored.
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd fds[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (stopping_) return;
        const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
        if (got <= 0) return;
        request.append(buffer, static_cast<std::size_t>(got));
        // Requests over 64 KiB are dropped without an answer.
        if (request.size() > 65536) return;
    }
    // "GET /path?query HTTP/1.1"
    const auto firstSpace = request.find(' ');
    // For "GET /a?x=1 HTTP/1.1", firstSpace is 3 and secondSpace is 10, so target is "/a?x=1" and
    // path is "/a".
    const auto secondSpace = request.find(' ', firstSpace + 1);
    if (firstSpace == std::string::npos || secondSpace == std::string::npos) return;
    const std::string target = request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const std::string path = target.substr(0, target.find('?'));

    // Unknown paths get this 404 answer.
    Response response{404, "Not Found", "text/plain", Response::Mode::Normal};
    std::string location;
    {
        std::lock_guard lock(mutex_);
        // Every target is recorded, known or not, before anything is answered.
        requests_.push_back(target);
        if (auto found = routes_.find(path); found != routes_.end()) response = found->second;
        if (auto found = locations_.find(path); found != locations_.end()) location = found->second;
    }
    if (response.mode == Response::Mode::NeverAnswer) {
        waitForStop(client);
        return;
    }
    // Content-Length always announces the whole body, even in StallMidBody mode, so a client knows
    // the body is cut short.
    const std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                             reason(response.status) + "\r\nContent-Type: " + response.contentType +
                             "\r\nContent-Length: " + std::to_string(response.body.size()) +
                             (location.empty() ? "" : "\r\nLocation: " + location) +
                             "\r\nConnection: close\r\n\r\n";
    if (!sendAll(client, head.data(), head.size())) return;
    if (response.mode == Response::Mode::StallMidBody) {
        // Sends size/2 bytes, for example 5 of a 10-byte body, and then holds the connection open
        // until the server stops or the client leaves.
        sendAll(client, response.body.data(), response.body.size() / 2);
        waitForStop(client);
        return;
    }
    // Closing the write side marks the end of the answer; the connection thread closes the socket
    // after handle returns.
    sendAll(client, response.body.data(), response.body.size());
    ::shutdown(client, SHUT_WR);
}

}  // namespace zvt::test
