// Handing a gathered print job to a child process.
#pragma once

#include <cstddef>

namespace con {

// Runs command through the shell (the spooler where it is null) with the job
// on its standard input, waiting at most wait_ms; true when the child took
// the whole job and ended well, or is still busy with all of it.
bool hand_over_job(const char* job, size_t size, const char* command, int wait_ms);

}  // namespace con
