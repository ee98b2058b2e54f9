#pragma once
// A small real HTTP/1.1 server for tests, on 127.0.0.1 and an ephemeral port, serving
// configured paths from its own threads. Besides ordinary answers it can accept a request and
// never answer, or send half a body and then stop moving, as a broken update server does.
// Every connection is closed after one answer.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvt::test {

class HttpTestServer {
  public:
    struct Response {
        enum class Mode {
            Normal,
            NeverAnswer,   // read the request, then say nothing until the server stops
            StallMidBody,  // announce the whole body, send its first half, then stop moving
        };
        int status = 200;
        std::string body;
        std::string contentType = "text/html";
        Mode mode = Mode::Normal;
    };

    HttpTestServer();  // listening when constructed; throws std::runtime_error when it cannot
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Answers GET requests for `path` (without the query) with `response`; other paths get 404.
    void serve(const std::string& path, Response response);
    void serve(const std::string& path, std::string body) {
        serve(path, Response{200, std::move(body)});
    }

    // Answers GET requests for `path` with "302 Found" and `location` as the Location header.
    void redirect(const std::string& path, const std::string& location);

    // "http://127.0.0.1:PORT"
    std::string url() const;
    // The request targets (path and query) received so far, in order.
    std::vector<std::string> requests() const;
    // Targets received whose path is `path`.
    std::vector<std::string> requestsFor(const std::string& path) const;

  private:
    void acceptLoop();
    void handle(int client);
    bool waitForStop(int client) const;

    int listener_ = -1;
    int wake_[2] = {-1, -1};  // written once at stop: wakes every waiting thread
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Response> routes_;
    std::map<std::string, std::string> locations_;  // redirected paths
    std::vector<std::string> requests_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace zvt::test
