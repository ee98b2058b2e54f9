/*
 * Checks that, as root, the process can be raised to nice -20 and a thread switched to round-robin
 * realtime scheduling, and that both requests are refused with a reason once privileges are
 * dropped. Each scenario runs in a forked child, so the changed priority and user never reach the
 * test runner.
 */
#include "core/platform/priority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace zvt {
namespace {

// Runs `body` in a child process (priority changes must not leak into the test runner) and
// returns its exit status.
template <typename F>
int inChild(F body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that did not exit normally, such as one killed by a signal, is reported as 100 so it
    // can never pass as 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(Priority, RaisesThisProcessAndItsThreadsWherePermitted) {
    if (geteuid() != 0) GTEST_SKIP() << "raising priority needs root or CAP_SYS_NICE here";
    EXPECT_EQ(inChild([] {
                  PriorityOutcome o = raiseProcessPriority();
                  if (!o.raised || o.nice != -20 || getpriority(PRIO_PROCESS, 0) != -20) return 1;
                  bool realtime = false;
                  // The policy is read back with pthread_self on the same new thread that made the
                  // request.
                  std::thread([&] {
                      realtime = makeCurrentThreadRealtime(10);
                      int policy = 0;
                      sched_param p{};
                      pthread_getschedparam(pthread_self(), &policy, &p);
                      realtime = realtime && policy == SCHED_RR && p.sched_priority == 10;
                  }).join();
                  return realtime ? 0 : 2;
              }),
              0);
}

TEST(Priority, AnUnprivilegedUserIsRefusedWithTheReason) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become an unprivileged user";
    EXPECT_EQ(inChild([] {
                  // Zero limits stop the dropped user from raising nice or realtime priority
                  // through its resource limits. setgid has to come before setuid, because a
                  // non-root user can no longer change its group.
                  rlimit none{0, 0};
                  setrlimit(RLIMIT_NICE, &none);
                  setrlimit(RLIMIT_RTPRIO, &none);
                  if (setgid(65534) != 0 || setuid(65534) != 0) return 3;
                  PriorityOutcome o = raiseProcessPriority();
                  if (o.raised || o.detail.empty()) return 1;
                  std::string why;
                  if (makeCurrentThreadRealtime(10, &why) || why.empty()) return 2;
                  return 0;
              }),
              0);
    EXPECT_STREQ(kMsgPriorityRefused,
                 "Um erro ocorreu durante o processo de troca de prioridade de processos");
}

}  // namespace
}  // namespace zvt
