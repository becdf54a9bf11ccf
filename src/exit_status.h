// The exit statuses of the program, each with the situation it tells.
#pragma once

enum ExitStatus : int {
    EXIT_CONVERTED = 0,
    EXIT_USAGE = 1,            // no source named: the usage screen was shown
    EXIT_REFUSED = 2,          // no target name can be formed, or a run of many sources is refused before it starts
    EXIT_TRUNCATED = 65,       // the source ends inside a page's day rows
    EXIT_STRICT = 65,          // -strict, and the run gave warnings
    EXIT_NO_SOURCE = 66,       // the source cannot be opened or read
    EXIT_NO_MEMORY = 71,       // the memory of the run cannot be allocated
    EXIT_NO_TARGET = 73,       // the target cannot be created, or is a source
    EXIT_WRITE_FAILED = 74,    // a write to the target, or its close, failed
};
