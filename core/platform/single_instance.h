#pragma once
// One recorder per installation: an advisory lock (flock) on a file in the user's runtime
// folder, named after the program folder. The kernel releases it when the holder dies, even
// by kill -9, so a crash never blocks the next start.

#include <filesystem>
#include <string>

namespace zvt {

class SingleInstanceLock {
  public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Takes the lock of the installation in `programFolder`; false when another process holds
    // it (or the lock file cannot be made, with the cause in error()).
    bool tryAcquire(const std::filesystem::path& programFolder);
    void release();
    const std::string& error() const { return error_; }
    const std::filesystem::path& lockPath() const { return path_; }

  private:
    int fd_ = -1;
    std::filesystem::path path_;
    std::string error_;
};

}  // namespace zvt
