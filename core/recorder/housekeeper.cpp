/*
 * Runs posted jobs one at a time on one background thread, in the order they were posted, and
 * takes the mutex only to touch the queue and its flags. busy_ covers the span from popping a job
 * to finishing it, so idle() and waitIdle() count a job as pending until it has run. The
 * destructor sets stopping_, yet the thread empties the queue before it returns. HeldFiles keeps
 * its normalised paths behind its own mutex.
 */
#include "core/recorder/housekeeper.h"

#include "core/platform/log.h"

namespace zvt {

Housekeeper::Housekeeper() : thread_([this] { run(); }) {}

Housekeeper::~Housekeeper() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Housekeeper::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void Housekeeper::waitIdle() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

bool Housekeeper::idle() {
    std::lock_guard lock(mutex_);
    return jobs_.empty() && !busy_;
}

void Housekeeper::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, and everything has run
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        // The lock is released while the job runs, so post() and idle() never wait on it.
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            log::error(std::string("housekeeping: ") + e.what());
        }
        lock.lock();
        busy_ = false;
        if (jobs_.empty()) done_.notify_all();
    }
}

void HeldFiles::add(const std::filesystem::path& p) {
    std::lock_guard lock(mutex_);
    files_.insert(p.lexically_normal());
}

void HeldFiles::remove(const std::filesystem::path& p) {
    std::lock_guard lock(mutex_);
    files_.erase(p.lexically_normal());
}

std::set<std::filesystem::path> HeldFiles::snapshot() {
    std::lock_guard lock(mutex_);
    return files_;
}

}  // namespace zvt
