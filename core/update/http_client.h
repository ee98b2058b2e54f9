#pragma once
// A small blocking HTTP GET over libcurl for the update check and the update window. Every
// request has a connect time-out and a total or low-speed time-out, so that a server that
// accepts and never answers cannot hold the caller for long, and a cancel flag that another
// thread may set to end a transfer at once. https works (the system's CA store); redirects
// from an https address stay on https.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace zvt::update {

// Progress of one transfer, as the update window shows it. `total` is the announced size
// (0 when the server announces none); `done` the bytes received so far.
struct TransferEvent {
    enum class Kind { Begin, Work, End };
    Kind kind = Kind::Begin;
    std::int64_t total = 0;
    std::int64_t done = 0;
    double elapsedSeconds = 0.0;  // since Begin
};
using TransferObserver = std::function<void(const TransferEvent&)>;

struct HttpOptions {
    long connectTimeoutMs = 5000;
    // The whole request, 0 for none (downloads rely on the low-speed guard instead).
    long totalTimeoutMs = 15000;
    // A transfer slower than 1 byte per second for this long fails; 0 for no such guard.
    long lowSpeedSeconds = 30;
    // Set by another thread to end the transfer; checked many times a second.
    const std::atomic<bool>* cancel = nullptr;
    // Called on the calling thread: Begin once, Work at most about 20 times a second and when
    // the last byte arrives, End once when the transfer finishes or fails.
    TransferObserver observer;
    // The most a body may hold, in memory (get) or in the file (download); a longer body, or
    // one announced longer, fails the request.
    std::uint64_t maxBodyBytes = 1u << 20;
    // get(): false reads the body and throws it away (any length), as a connection test does.
    bool keepBody = true;
};

struct HttpResult {
    bool ok = false;         // a 2xx answer received whole
    long status = 0;         // the HTTP status, 0 when no answer arrived
    bool connected = false;  // a connection to the server was made
    bool cancelled = false;  // ended by the cancel flag
    bool timedOut = false;   // ended by a time-out (total or low speed)
    std::string body;        // get(): the answer's body
    std::string error;       // why it failed, for the log and the error box
};

// GET `url`, body into memory.
HttpResult get(const std::string& url, const HttpOptions& options);

// GET `url`, body streamed into `file` (created or replaced) as it arrives. On failure the
// partial file is removed.
HttpResult download(const std::string& url, const std::filesystem::path& file,
                    const HttpOptions& options);

// The protocols a redirect of a request for `url` may lead to: only "https" when the request is
// https, so that a redirect can never downgrade a secure server to plain http; "http,https"
// when the operator configured a plain http server.
std::string redirectProtocols(const std::string& url);

// Percent-encodes everything but the unreserved characters of RFC 3986 (letters, digits,
// "-", ".", "_", "~"), as a query value or one path segment needs.
std::string percentEncode(const std::string& text);

}  // namespace zvt::update
