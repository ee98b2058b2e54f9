#pragma once
// Scheduling priority for the recorder: raising its own process (never another one found by
// name), and real-time scheduling for its audio threads where the system grants it.

#include <string>

namespace zvt {

// The system family the priority option is offered on; on Linux always the NT-like "XP".
inline std::string windowsFamily() {
    return "XP";
}

inline constexpr char kMsgPriorityRefused[] =
    "Um erro ocorreu durante o processo de troca de prioridade de processos";

struct PriorityOutcome {
    bool raised = false;
    int nice = 0;        // the process's nice value afterwards
    std::string detail;  // why not, when refused
};

// Lowers this process's nice value as far as the system allows (down to -20: the owner's
// RLIMIT_NICE, or any value with CAP_SYS_NICE). Refused when not even -1 is granted.
PriorityOutcome raiseProcessPriority();

// Gives the calling thread round-robin real-time scheduling at `priority` (1..99), or the
// highest real-time priority RLIMIT_RTPRIO grants; false, with the reason, when none is.
bool makeCurrentThreadRealtime(int priority, std::string* why = nullptr);

}  // namespace zvt
