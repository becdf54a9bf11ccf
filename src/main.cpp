// quorva2csv: converts QUORVA "VI.0" year pages of daily values into CSV.
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "command_line.h"
#include "conversion.h"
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
    int status = parse_command_line(argc, argv, target, mode);
    if (status == 1) return 1;
    if (status == 2)
        return report_failure(2, "cannot form a target name", argv[1],
                              "it has no '.' after its first character; name the target with -output");
    return run_conversion(argv[1], target, mode);
}
