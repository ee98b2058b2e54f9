#include "core/player/transport.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include "core/audio/mp3_decoder.h"
#include "core/audio/pulse_playback.h"
#include "core/platform/log.h"

namespace zvt {

namespace {

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
// Frames decoded per step of the decoder thread (about 93 ms at 44.1 kHz).
constexpr std::size_t kChunkFrames = 4096;
// What the ring holds before sound starts, so the stream does not start and then run dry.
constexpr std::uint64_t kPrefillFrames = 16384;
constexpr auto kPrefillWait = std::chrono::seconds(1);
// How long the decoder thread rests when the ring is full.
constexpr auto kRefillPause = std::chrono::milliseconds(5);
// Frames still to play below which a file that has been decoded to its end takes no next file
// any more: the output is told that the input is over.
constexpr std::uint64_t kLateQueueMarginFrames = 4410;
// The displays look back this far (4 s) behind the decoder: more than the ring and the
// server's buffer hold, so the frames being heard are always still there.
constexpr std::size_t kHistoryFrames = std::size_t{1} << 18;

}  // namespace

struct Transport::Opened {
    std::unique_ptr<Mp3Decoder> decoder;
    FileInfo info;
};

Transport::Transport(TransportOptions options)
    : options_(std::move(options)),
      ring_(kRingFrames),
      history_(kHistoryFrames),
      nextStartsAt_(kNever) {}

Transport::~Transport() {
    halt();
}

Transport::Opened Transport::openFile(const std::filesystem::path& path, std::int64_t startMs) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        throw Mp3DecodeError("no audio file '" + path.string() + "'");
    Opened opened;
    opened.decoder = std::make_unique<Mp3Decoder>(path);
    const Mp3StreamInfo& info = opened.decoder->info();
    if (info.rate <= 0) throw Mp3DecodeError("no sample rate in '" + path.string() + "'");
    FileInfo& file = opened.info;
    file.path = path;
    file.rate = static_cast<int>(info.rate);
    file.bitRateKbps = info.bitrateKbps;
    file.lengthFrames = opened.decoder->lengthFrames();
    const auto start = static_cast<std::uint64_t>(std::max<std::int64_t>(startMs, 0)) *
                       static_cast<std::uint64_t>(file.rate) / 1000;
    file.startFrame = std::min(start, file.lengthFrames);
    if (file.startFrame > 0) opened.decoder->seek(file.startFrame);
    return opened;
}

void Transport::ensureOutput() {
    if (playback_ && !playback_->failed()) return;
    playback_.reset();
    playback_ = std::make_unique<PulsePlayback>(options_.clientName, options_.sink);
}

// Stops the decoder thread and the stream; afterwards only this thread touches the ring.
void Transport::halt() noexcept {
    if (decoder_.joinable()) {
        decoder_.request_stop();
        decoder_.join();
    }
    if (playback_) playback_->close();
    paused_ = false;
    pending_.reset();
    nextStartsAt_.store(kNever);
    const std::lock_guard<std::mutex> guard(feedMutex_);
    queued_.reset();
    inputDone_ = false;
}

void Transport::fail(const std::string& what) {
    lastError_ = what;
    log::error("player: " + what);
}

bool Transport::openAndPlay(const std::filesystem::path& path, std::int64_t startMs) {
    halt();
    lastError_.clear();
    advance_.reset();
    try {
        Opened opened = openFile(path, startMs);
        current_ = opened.info;
        ensureOutput();
        ring_.reset();
        history_.reset();
        {
            const std::lock_guard<std::mutex> guard(feedMutex_);
            decodeError_.clear();
        }
        playback_->open(ring_, static_cast<unsigned>(current_.rate));
        decoder_ =
            std::jthread([this, decoder = std::move(opened.decoder)](std::stop_token stop) mutable {
                decodeLoop(std::move(stop), std::move(decoder));
            });
        const std::uint64_t wanted =
            std::min(kPrefillFrames, current_.lengthFrames - current_.startFrame);
        const auto deadline = std::chrono::steady_clock::now() + kPrefillWait;
        while (ring_.writePosition() < wanted && std::chrono::steady_clock::now() < deadline) {
            {
                const std::lock_guard<std::mutex> guard(feedMutex_);
                if (inputDone_) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        playback_->start();
        return true;
    } catch (const PlaybackError& e) {
        halt();
        playback_.reset();  // reconnect next time: the server may be back
        current_ = {};
        fail(e.what());
    } catch (const std::exception& e) {
        halt();
        current_ = {};
        fail(e.what());
    }
    return false;
}

bool Transport::queueNext(const std::filesystem::path& path, std::int64_t startMs) {
    if (!started() || pending_) return false;
    Opened opened;
    try {
        opened = openFile(path, startMs);
    } catch (const std::exception& e) {
        fail(e.what());
        return false;
    }
    if (opened.info.rate != current_.rate) return false;  // needs a stream of its own
    {
        const std::lock_guard<std::mutex> guard(feedMutex_);
        if (inputDone_) return false;
        queued_ = std::move(opened.decoder);
    }
    pending_ = std::move(opened.info);
    return true;
}

void Transport::pause() {
    if (state() != TransportState::Playing) return;
    playback_->pause();
    paused_ = true;
}

void Transport::resume() {
    if (state() != TransportState::Paused) return;
    playback_->resume();
    paused_ = false;
}

void Transport::stop() {
    halt();
}

bool Transport::seek(std::int64_t positionMs) {
    if (!started()) return false;
    const std::filesystem::path path = current_.path;
    return openAndPlay(path, positionMs);
}

TransportState Transport::state() {
    if (!playback_ || !playback_->isOpen()) return TransportState::Idle;
    refresh();
    if (playback_->failed()) {
        if (lastError_.empty()) fail(playback_->failure());
        return TransportState::Ended;
    }
    if (playback_->drained()) {
        std::string decodeError;
        {
            const std::lock_guard<std::mutex> guard(feedMutex_);
            decodeError = std::exchange(decodeError_, {});
        }
        if (!decodeError.empty()) lastError_ = decodeError;  // logged by the decoder thread
        return TransportState::Ended;
    }
    return paused_ ? TransportState::Paused : TransportState::Playing;
}

std::uint64_t Transport::heardFrames() const {
    return playback_ && playback_->isOpen() ? playback_->playedFrames() : 0;
}

// The decoder thread has started on the queued file; once that point has been heard, the
// queued file is the current one.
void Transport::refresh() {
    if (!pending_) return;
    const std::uint64_t boundary = nextStartsAt_.load(std::memory_order_acquire);
    if (boundary == kNever || heardFrames() < boundary) return;
    advance_ = TransportAdvance{current_.path, lengthMs(), pending_->path};
    current_ = std::move(*pending_);
    current_.runStart = boundary;
    pending_.reset();
    nextStartsAt_.store(kNever, std::memory_order_relaxed);
}

std::int64_t Transport::framesToMs(std::uint64_t frames, int rate) {
    if (rate <= 0) return 0;
    return static_cast<std::int64_t>(frames * 1000 / static_cast<std::uint64_t>(rate));
}

std::int64_t Transport::positionMs() {
    const TransportState s = state();
    if (s == TransportState::Idle) return 0;
    if (s == TransportState::Ended) return lengthMs();
    const std::uint64_t heard = heardFrames();
    const std::uint64_t into = heard > current_.runStart ? heard - current_.runStart : 0;
    return framesToMs(std::min(current_.startFrame + into, current_.lengthFrames), current_.rate);
}

std::int64_t Transport::lengthMs() const {
    return framesToMs(current_.lengthFrames, current_.rate);
}

std::optional<TransportAdvance> Transport::takeAdvance() {
    refresh();
    return std::exchange(advance_, std::nullopt);
}

bool Transport::recentFrames(std::span<pcm::Frame> out) {
    if (state() == TransportState::Playing) {
        const std::uint64_t heard = heardFrames();
        if (heard >= out.size() && history_.read(heard, out)) return true;
    }
    std::fill(out.begin(), out.end(), pcm::Frame{0, 0});
    return false;
}

StereoLevels Transport::levels(std::size_t frames) {
    // Kept between calls: the window asks every 30 ms.
    levelWindow_.resize(std::min(frames, history_.capacity()));
    if (!recentFrames(levelWindow_)) return {};
    return measureLevels(levelWindow_);
}

std::uint64_t Transport::underruns() const {
    return playback_ ? playback_->underruns() : 0;
}

std::int64_t Transport::firstHandedNs() const {
    return playback_ ? playback_->firstPullNs() : 0;
}

// The decoder thread: decodes ahead while the ring has room, records every frame for the
// displays, and at a file's end either carries straight on with the queued file (noting where
// in the ring it begins) or tells the output that no more is coming.
void Transport::decodeLoop(std::stop_token stop, std::unique_ptr<Mp3Decoder> decoder) {
    std::vector<pcm::Frame> chunk(kChunkFrames);
    while (!stop.stop_requested()) {
        if (ring_.freeSpace() < chunk.size()) {
            std::this_thread::sleep_for(kRefillPause);
            continue;
        }
        std::size_t n = 0;
        try {
            n = decoder->read(chunk.data(), chunk.size());
        } catch (const std::exception& e) {
            // A damaged file ends where it breaks; what follows it still plays.
            log::error(std::string("player: ") + e.what());
            const std::lock_guard<std::mutex> guard(feedMutex_);
            decodeError_ = e.what();
        }
        if (n > 0) {
            history_.write(chunk.data(), n);
            ring_.write(chunk.data(), n);
            continue;
        }
        // The file is decoded. A next file queued later, while what is decoded still plays,
        // follows without a gap too: wait for one until the ring has little left to play.
        std::unique_ptr<Mp3Decoder> next;
        for (;;) {
            {
                const std::lock_guard<std::mutex> guard(feedMutex_);
                next = std::move(queued_);
                const bool drained =
                    ring_.writePosition() - ring_.readPosition() <= kLateQueueMarginFrames;
                if (!next && (drained || stop.stop_requested())) inputDone_ = true;
                if (next || inputDone_) break;
            }
            std::this_thread::sleep_for(kRefillPause);
        }
        if (!next) {
            playback_->finish();
            return;
        }
        nextStartsAt_.store(ring_.writePosition(), std::memory_order_release);
        decoder = std::move(next);
    }
}

}  // namespace zvt
