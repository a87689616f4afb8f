// A handler for SIGSEGV and SIGABRT that writes the fault and a stack trace to standard error
// and to segfaults/stacktrace-<time>-<pid>.log, then ends the process with status -1.
#pragma once

namespace trellune_native {

void registerSegfaultHandler();

}  // namespace trellune_native
