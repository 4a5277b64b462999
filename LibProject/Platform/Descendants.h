// Every process the program starts, and everything those start in turn, ends with the program.
// A tool may fork, leave its process group or start a session of its own, and its children
// outlive it; as the subreaper of its descendants the program adopts each one whose parent
// ended, so every descendant's line of parents leads back to it, and ending the descendants is
// a walk of the process table, whatever road started them.
#pragma once

#include <sys/types.h>

namespace platform {

// Makes the process the subreaper of its descendants; false when the kernel refuses.
bool AdoptOrphans();

// A program started to live beside ours (a document opener, the update script) runs in a session
// of its own, which EndDescendants spares. False when every slot is taken.
bool SpareSession(pid_t session);

// Kills (SIGKILL) every descendant that still runs, except those of spared sessions: the
// children, then the orphans of those that come back to us, until none is left or `limitMs`
// passed. Only system calls, no allocation: safe in a signal handler. The number of processes
// killed.
int EndDescendants(int limitMs);

} // namespace platform
