// Start of the terminal console: takes over the controlling terminal, or
// says on standard error what it needs and returns false.
#pragma once

namespace con {

[[nodiscard]] bool terminal_start();

}  // namespace con
