// Many sources into one folder: each converted as its own run would, into a
// target named from its file name, after every name has been checked.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"
#include "exit_status.h"
#include "messages.h"

// The target name of `source` in the folder form: its file name (the last
// path part) up to its last dot at a position of at least 1, or the whole file
// name when it has none, with `ending` (".csv", or ".parquet").
std::string folder_target_name(const std::string& source, const char* ending = ".csv");

// Converts `sources`, in the order given, into `folder` (created with its
// parents when missing). Two sources that would give one target, or a target
// that is one of the sources, are refused before anything is opened (status
// 2); "-" cannot be a source here (status 2). A source that fails does not stop
// the others; the status is that of the first that failed, 0 when none did.
// `log` carries the warnings of the command line and the run's own lines; each
// source gets messages of its own on `log.stream`.
ExitStatus run_into_folder(const std::vector<std::string>& given, const std::string& folder, const Settings& settings,
                    MessageLog& log);
