// quorva2csv: converts QUORVA "VI.0" year pages of daily values into CSV.
#include <string>

#include "command_line.h"
#include "conversion.h"
#include "year_table.h"

int main(int argc, char** argv) {
    std::string target;
    int mode = MODE_DAY;
    int status = parse_command_line(argc, argv, target, mode);
    if (status == 1) return 1;
    if (status == 2)
        return report_failure(2, "cannot form a target name", argv[1],
                              "it has no '.' after its first character; name the target with -output");
    return run_conversion(argv[1], target, mode);
}
