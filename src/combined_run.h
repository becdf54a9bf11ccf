// -combine: many sources, files named and folders walked, into one table
// whose records begin with the SOURCE they come from.
#pragma once

#include <string>
#include <vector>

#include "exit_status.h"
#include "messages.h"
#include "run_settings.h"

// Converts `given` into the one file `target` ("-" for standard output): its
// header is "SOURCE," and the mode's, and each record "SOURCE," and exactly
// what the source's own run writes. A target that is one of the sources, or a
// folder, is refused before anything is written (EXIT_REFUSED); a source that
// fails leaves its records so far, the others go on, and the status is the
// first failure's.
ExitStatus run_combined(const std::vector<std::string>& given, const std::string& target, const Settings& settings,
                        MessageLog& log);
