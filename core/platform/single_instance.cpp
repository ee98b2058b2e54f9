/*
 * Derives a lock-file name from a hash of the program folder's canonical path and opens that file
 * in XDG_RUNTIME_DIR or the temp folder. It holds a non-blocking exclusive flock on the file for
 * as long as the descriptor stays open; release closes the descriptor, which drops the lock.
 */
#include "core/platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace zvt {

namespace {

std::filesystem::path runtimeFolder() {
    if (const char* d = std::getenv("XDG_RUNTIME_DIR"); d && *d) return d;
    return std::filesystem::temp_directory_path();
}

}  // namespace

SingleInstanceLock::~SingleInstanceLock() {
    release();
}

bool SingleInstanceLock::tryAcquire(const std::filesystem::path& programFolder) {
    // Dropping any lock already held lets the same object call tryAcquire again.
    release();
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(programFolder, ec);
    // weakly_canonical resolves symlinks and "..", so two spellings of one folder share one lock
    // file. On error the folder is used as given.
    std::string key = (ec ? programFolder : canonical).string();
    char name[64];
    std::snprintf(name, sizeof name, "ZarvoVesmoraTandorel-%016zx.lock",
                  std::hash<std::string>{}(key));
    path_ = runtimeFolder() / name;
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error_ = "cannot create the lock file " + path_.string() + ": " + std::strerror(errno);
        return false;
    }
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno == EWOULDBLOCK ? "another recorder is running for " + key
                                      : std::string("cannot lock: ") + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    // The file is emptied and given this process id. A failed truncate or write does not give up
    // the lock.
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] auto n = ::write(fd_, pid.data(), pid.size());
    }
    return true;
}

void SingleInstanceLock::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace zvt
