/*
 * Raises scheduling priority through POSIX calls. The process nice value is tried from the
 * strongest value downward, and the calling thread's SCHED_RR priority is tried first as asked,
 * then capped by RLIMIT_RTPRIO.
 */
#include "core/platform/priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace zvt {

PriorityOutcome raiseProcessPriority() {
    PriorityOutcome out;
    // Cleared because getpriority can legitimately return -1, which only errno tells apart from a
    // failure.
    errno = 0;
    const int before = getpriority(PRIO_PROCESS, 0);
    // Tries -20, -19, … -1 and stops at the first one accepted, which is the strongest the limits
    // allow. The errno from the last refusal (-1) becomes detail.
    for (int nice = -20; nice < 0; ++nice) {
        if (setpriority(PRIO_PROCESS, 0, nice) == 0) {
            out.raised = true;
            out.nice = nice;
            return out;
        }
    }
    out.detail = std::strerror(errno);
    out.nice = before;
    return out;
}

bool makeCurrentThreadRealtime(int priority, std::string* why) {
    rlimit limit{};
    int wanted = priority;
    // Without CAP_SYS_NICE, RLIMIT_RTPRIO is the ceiling.
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(wanted) > limit.rlim_cur)
        wanted = static_cast<int>(limit.rlim_cur);
    // With no cap, wanted equals priority and the same request is made twice. A cap of zero skips
    // the second try, so why keeps the first failure's cause.
    for (int p : {priority, wanted}) {
        if (p < 1) continue;
        sched_param param{};
        param.sched_priority = p;
        int rc = pthread_setschedparam(pthread_self(), SCHED_RR, &param);
        if (rc == 0) return true;
        if (why) *why = std::strerror(rc);
    }
    if (why && why->empty()) *why = "no real-time priority is granted (RLIMIT_RTPRIO is 0)";
    return false;
}

}  // namespace zvt
