#pragma once
// The recorder's housekeeping thread: backup copies, retention scans, low-space deletions and
// disk queries, all of which may block on a slow or full disk. Jobs run one at a time in the
// order posted, never on the capture path and never on the window's thread.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace zvt {

class Housekeeper {
  public:
    Housekeeper();
    ~Housekeeper();  // runs the jobs still queued, then joins
    Housekeeper(const Housekeeper&) = delete;
    Housekeeper& operator=(const Housekeeper&) = delete;

    void post(std::function<void()> job);
    // Blocks until every job posted so far has run.
    void waitIdle();
    // True while no job is queued or running.
    bool idle();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// The files that recording chains hold open (working files): the scans must never delete them.
// Shared by the control thread, which registers a file before creating it, and the
// housekeeping thread, which asks before deleting.
class HeldFiles {
  public:
    void add(const std::filesystem::path& p);
    void remove(const std::filesystem::path& p);
    std::set<std::filesystem::path> snapshot();

  private:
    std::mutex mutex_;
    std::set<std::filesystem::path> files_;
};

}  // namespace zvt
