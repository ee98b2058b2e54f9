/*
 * Performs one blocking libcurl GET per call. The body goes into a string for get or into a
 * caller-opened file for download. perform configures an easy handle whose write and progress
 * callbacks share one Transfer. The write callback keeps only 2xx bodies, enforces maxBodyBytes
 * and counts bytes. Both callbacks check the cancel flag and report Begin, Work and End events to
 * the observer on the calling thread. Afterwards perform folds the libcurl code, the callbacks'
 * flags and the status into one HttpResult, naming the first cause of failure found.
 */
#include "core/update/http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>

namespace zvt::update {

namespace {

using Clock = std::chrono::steady_clock;
// Unforced Work events are at least 50 ms apart, which gives the header's limit of about 20 per
// second.
constexpr auto kWorkInterval = std::chrono::milliseconds(50);

void globalInit() {
    // call_once runs curl_global_init exactly once, even when the first requests start on several
    // threads at the same time.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared with libcurl's callbacks during one transfer.
struct Transfer {
    CURL* curl = nullptr;
    const HttpOptions* options = nullptr;
    std::string* body = nullptr;  // get()
    std::FILE* file = nullptr;    // download()
    // tooLong and writeFailed record why onBody returned 0. perform can then report that cause
    // instead of libcurl's generic write error.
    bool tooLong = false;
    bool writeFailed = false;
    bool begun = false;
    std::int64_t total = 0;
    std::int64_t done = 0;
    // Starts at -1, so the first Work event always carries figures not yet reported.
    std::int64_t reported = -1;  // `done` of the last Work event
    Clock::time_point start;
    Clock::time_point lastWork;

    bool cancelled() const {
        return options->cancel != nullptr && options->cancel->load(std::memory_order_relaxed);
    }
    // Stays 0 until a response status has been received.
    long status() const {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
    double elapsed() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
    void emit(TransferEvent::Kind kind) {
        if (!options->observer) return;
        options->observer(TransferEvent{kind, total, done, elapsed()});
    }
    // A Work event when the figures changed and the last one is old enough, or when forced.
    void work(bool force) {
        // An unforced call is skipped when nothing new arrived or the last event is under 50 ms
        // old; force bypasses both checks.
        if (done == reported && !force) return;
        const auto now = Clock::now();
        if (!force && now - lastWork < kWorkInterval) return;
        lastWork = now;
        reported = done;
        emit(TransferEvent::Kind::Work);
    }
    // Runs once, on the first kept body chunk or at the end of a successful transfer. So total
    // comes from the final response's announced length, and an unknown length becomes 0.
    void begin() {
        if (begun) return;
        begun = true;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        total = length > 0 ? static_cast<std::int64_t>(length) : 0;
        start = Clock::now();
        lastWork = start;
        emit(TransferEvent::Kind::Begin);
    }
};

// Returning anything but `bytes` makes libcurl abort the transfer. This is how cancel, an
// oversized body and a failed file write stop it.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (t.cancelled()) return 0;
    const long status = t.status();
    // Redirects and error pages carry bodies too; only the body of a success is kept.
    if (status < 200 || status >= 300) return bytes;
    t.begin();
    // With get() and keepBody false nothing is kept, so the size limit does not apply and any
    // length is read.
    const bool kept = (t.body != nullptr && t.options->keepBody) || t.file != nullptr;
    const auto limit = t.options->maxBodyBytes;
    // Fails on the announced length or on the running total. For example, with limit 1,048,576,
    // done 1,000,000 and a 60,000-byte chunk, the request is too long.
    if (kept && (static_cast<std::uint64_t>(t.total) > limit ||
                 static_cast<std::uint64_t>(t.done) + bytes > limit)) {
        t.tooLong = true;
        return 0;
    }
    if (t.body != nullptr && t.options->keepBody) {
        t.body->append(data, bytes);
    } else if (t.file != nullptr) {
        if (std::fwrite(data, 1, bytes, t.file) != bytes) {
            t.writeFailed = true;
            return 0;
        }
    }
    // The first chunk and the chunk that reaches the announced total force a Work event, ignoring
    // the 50 ms interval.
    const bool first = t.done == 0;
    t.done += static_cast<std::int64_t>(bytes);
    t.work(first || (t.total > 0 && t.done >= t.total));
    return bytes;
}

// Called by libcurl often, also while nothing arrives: the last figures reach the observer
// even when a burst of data is followed by silence.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero return aborts the transfer. Work waits for Begin, so no progress is reported
    // before a 2xx body starts.
    auto& t = *static_cast<Transfer*>(user);
    if (t.begun) t.work(false);
    return t.cancelled() ? 1 : 0;
}

HttpResult perform(const std::string& url, const HttpOptions& options, std::string* body,
                   std::FILE* file) {
    globalInit();
    HttpResult result;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        result.error = "the HTTP client cannot be created";
        return result;
    }
    Transfer t;
    t.curl = curl;
    t.options = &options;
    t.body = body;
    t.file = file;
    // The error buffer lives on this frame and the handle is cleaned up before perform returns, so
    // libcurl never writes to it afterwards.
    char errorText[CURL_ERROR_SIZE] = {};

    // The header list must outlive curl_easy_perform; it is freed only after the transfer, just
    // before the handle.
    curl_slist* headers = curl_slist_append(nullptr, "Accept: text/html, */*");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // cookies kept for this request's redirects
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    const std::string redirects = redirectProtocols(url);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, redirects.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // time-outs without signals: other threads run
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    if (options.lowSpeedSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // The progress callback is only called while NOPROGRESS is 0; without it the cancel flag would
    // be checked only when data arrives.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl_easy_perform(curl);
    result.status = t.status();
    curl_off_t connectTime = 0;
    long connects = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
    // Any connect time, any connection counted or any status received counts as having reached the
    // server.
    result.connected = connectTime > 0 || connects > 0 || result.status != 0;
    result.cancelled = t.cancelled();
    result.timedOut = code == CURLE_OPERATION_TIMEDOUT;

    // Cancel is tested first because an abort also makes libcurl return an error code. tooLong and
    // writeFailed come next for the same reason.
    if (result.cancelled) {
        result.error = "cancelled";
    } else if (t.tooLong) {
        result.error =
            "the answer is longer than " + std::to_string(options.maxBodyBytes) + " bytes";
    } else if (t.writeFailed) {
        result.error = "the download cannot be written to disk";
    } else if (code != CURLE_OK) {
        result.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    } else if (result.status < 200 || result.status >= 300) {
        result.error = "HTTP/1.1 " + std::to_string(result.status) + " from " + url;
    } else {
        result.ok = true;
    }
    // Events are sent only when a body began or the request succeeded. A 200 with an empty body
    // never calls onBody, yet still gets Begin, a forced Work and End here; a 404 gets none.
    if (t.begun || result.ok) {
        t.begin();
        t.work(true);
        t.emit(TransferEvent::Kind::End);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

}  // namespace

HttpResult get(const std::string& url, const HttpOptions& options) {
    std::string body;
    // Only a 2xx body was appended, and it is moved into the result only on success; a failed
    // result keeps an empty body.
    HttpResult result = perform(url, options, &body, nullptr);
    if (result.ok) result.body = std::move(body);
    return result;
}

HttpResult download(const std::string& url, const std::filesystem::path& file,
                    const HttpOptions& options) {
    // "wb" creates the file or truncates an existing one before any byte arrives.
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
        HttpResult result;
        result.error = file.string() + ": " + std::generic_category().message(errno);
        return result;
    }
    HttpResult result = perform(url, options, nullptr, out);
    // fclose flushes buffered data, so its failure turns a success into a failure; errno is read
    // right after the failing call.
    if (std::fclose(out) != 0 && result.ok) {
        result.ok = false;
        result.error = file.string() + ": " + std::generic_category().message(errno);
    }
    if (!result.ok) {
        std::error_code ignored;
        // Removed on every failure, including one where the file was created but nothing was
        // written.
        std::filesystem::remove(file, ignored);
    }
    return result;
}

// The scheme is the text before the first ':'. A URL without ':' takes the whole string, which is
// not "https", so it gets "http,https".
std::string redirectProtocols(const std::string& url) {
    std::string scheme = url.substr(0, url.find(':'));
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return scheme == "https" ? "https" : "http,https";
}

// Uses upper-case hex. For example, "a b/é" in UTF-8 becomes "a%20b%2F%C3%A9".
std::string percentEncode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Taken unsigned so that bytes 0x80 and above index kHex correctly through the shift and
        // mask.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

}  // namespace zvt::update
