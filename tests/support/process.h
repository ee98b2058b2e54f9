#pragma once
// Running the project's programs from tests: with extra environment, captured output, a time
// limit, and signals for the ones left running.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zvt::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when killed by a signal or timed out
    int signal = 0;
    bool timedOut = false;
    std::string out, err;
};

// A child process with stdout and stderr captured into files.
class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env = {});
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int sig);
    // True when the child has ended (reaps it).
    bool finished();
    // Waits for the end; kills it with SIGKILL after `limit`.
    ProcessResult wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // What the child has written so far.
    std::string currentOut() const;
    std::string currentErr() const;

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::filesystem::path dir_;
};

// Runs to the end and returns what happened.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {},
                         std::chrono::milliseconds limit = std::chrono::seconds(120));

// The full path of a built program ("zvt", "ZarvoVesmoraTandorel").
std::string programPath(const std::string& name);

}  // namespace zvt::test
