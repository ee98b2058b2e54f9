/*
 * Forks a child that applies extra environment variables, redirects stdout and stderr into files
 * in a fresh temporary directory, starts its own process group, clears the signal mask and execs
 * argv[0]. The parent polls with waitpid and can signal, kill or read the captured output. Once
 * reaped, the exit status stays stored so later checks don't call waitpid again, and the
 * destructor kills a running child and removes the directory.
 */
#include "tests/support/process.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace zvt::test {

namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env) {
    char tmpl[] = "/tmp/zvt-child-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    std::string outPath = (dir_ / "out").string();
    std::string errPath = (dir_ / "err").string();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Runs in the child only, so the test process's own environment stays unchanged.
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        // Exit code 127 marks a child that could not redirect its output or could not exec.
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr))
            ::_exit(127);
        ::setpgid(0, 0);
        std::vector<char*> args;
        // The pointers refer to the child's copy of argv, which stays alive until execv replaces
        // the process.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Signals blocked by the test runner must not leak into the child.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !finished()) {
        ::kill(pid_, SIGKILL);
        // After SIGKILL the wait reaps the child, so no zombie is left behind.
        wait(std::chrono::seconds(5));
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void ChildProcess::signal(int sig) {
    if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

bool ChildProcess::finished() {
    if (reaped_) return true;
    int status = 0;
    // WNOHANG returns at once while the child still runs.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        status_ = status;
    }
    return reaped_;
}

ProcessResult ChildProcess::wait(std::chrono::milliseconds limit) {
    ProcessResult r;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!finished()) {
        // Past the deadline the child is killed and reaped with a blocking waitpid, so status_
        // then holds the kill signal.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            r.timedOut = true;
            ::waitpid(pid_, &status_, 0);
            reaped_ = true;
            break;
        }
        // The state is polled every 20 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // exitCode stays -1 unless the child exited normally within the limit.
    if (!r.timedOut && WIFEXITED(status_)) r.exitCode = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) r.signal = WTERMSIG(status_);
    r.out = currentOut();
    r.err = currentErr();
    return r;
}

std::string ChildProcess::currentOut() const {
    return slurp(dir_ / "out");
}
std::string ChildProcess::currentErr() const {
    return slurp(dir_ / "err");
}

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env,
                         std::chrono::milliseconds limit) {
    ChildProcess child(argv, env);
    return child.wait(limit);
}

std::string programPath(const std::string& name) {
    // ZVT_BIN_DIR is a macro that comes from the build.
    return std::string(ZVT_BIN_DIR) + "/" + name;
}

}  // namespace zvt::test
