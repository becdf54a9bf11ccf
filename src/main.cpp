// quorva2csv: converts QUORVA "VI.0" year pages of daily values into CSV.
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "command_line.h"
#include "conversion.h"
#include "warnings.h"
#include "year_table.h"

int main(int argc, char** argv) {
#ifdef _WIN32
    // The program does its own text translation; the C runtime's own would
    // write every CR LF of the usage screen as CR CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::string target;
    int mode = MODE_DAY;
    std::vector<ArgumentWarning> argument_warnings;
    int status = parse_command_line(argc, argv, target, mode, argument_warnings);
    if (status == 1) return 1;
    if (status == COMMAND_LINE_ANSWERED) return 0;
    WarningLog log;
    warnings_to(log, stderr, argv[1]);
    for (const ArgumentWarning& w : argument_warnings) warn_about_argument(log, w.argument, w.text);
    if (status == 2) {
        finish_warnings(log);
        return report_failure(2, "cannot form a target name", argv[1],
                              "it has no '.' after its first character; name the target with -output");
    }
    return run_conversion(argv[1], target, mode, log);
}
