#pragma once
// One blocking job at a time on a thread of its own, for the update windows: the window stays
// responsive while a transfer runs, and can cancel it. The job posts its results back to the
// window with QMetaObject::invokeMethod(window, ..., Qt::QueuedConnection); because the
// destructor cancels and waits for the job, such a post never reaches a destroyed window.

#include <atomic>
#include <thread>
#include <utility>

namespace zvt {

class BackgroundJob {
  public:
    BackgroundJob() = default;
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;
    ~BackgroundJob() {
        cancel();
        wait();
    }

    // Waits for the previous job (which has posted its result already) and starts `job`.
    template <typename Job>
    void start(Job job) {
        wait();
        cancel_ = false;
        thread_ = std::thread(std::move(job));
    }
    // Asks the job to end; transfers watch this flag many times a second.
    void cancel() { cancel_ = true; }
    void wait() {
        if (thread_.joinable()) thread_.join();
    }
    const std::atomic<bool>* cancelFlag() const { return &cancel_; }

  private:
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};

}  // namespace zvt
