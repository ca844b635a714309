// Stopping a child's whole process group, grandchildren included.
#pragma once

#include "process/child_process.h"

namespace quillmark::process {

// SIGTERM to the group, up to 500 ms for it to go, then SIGKILL and up to 500 ms more. The
// child is reaped while waiting: an unreaped child counts as a member of its group, so
// without reaping the group would never look gone and every stop would take the full second.
// Reports nothing; the child may or may not be reaped afterwards.
void terminate_process_group(ChildProcess& child);

} // namespace quillmark::process
