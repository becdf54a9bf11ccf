// Reads the command line and shows the usage screen.
#include "command_line.h"

#include <cstdio>
#include <cstring>

#include "year_table.h"

#ifndef QUORVA2CSV_SUPPORT_EMAIL
#define QUORVA2CSV_SUPPORT_EMAIL "support@example.org"
#endif

bool derive_target_name(const std::string& source, std::string& target) {
    std::size_t dot = source.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    target = source.substr(0, dot) + ".csv";
    return true;
}

int parse_command_line(int argc, const char* const* argv, std::string& target, int& mode) {
    if (argc < 2) {
        print_usage();
        return 1;
    }
    // The source is always argument 1; a switch needs a successor to count.
    target.clear();
    for (int i = 2; i < argc - 1;) {
        if (std::strcmp(argv[i], "-output") == 0) {
            target = argv[i + 1];  // a later -output replaces an earlier one
            i += 2;
        } else if (std::strcmp(argv[i], "-evaluate") == 0) {
            const char* word = argv[i + 1];
            if (std::strcmp(word, "day") == 0)
                mode = MODE_DAY;
            else if (std::strcmp(word, "month") == 0)
                mode = MODE_MONTH;
            else if (std::strcmp(word, "year") == 0)
                mode = MODE_YEAR;
            i += 2;  // the word is consumed even when it is a switch
        } else {
            i += 1;
        }
    }
    if (!target.empty()) return 0;
    return derive_target_name(argv[1], target) ? 0 : 2;
}

void print_usage() {
    static const char* const texts[] = {
        "\nUse:",
        "\n   quorva2csv source [-switch [opts]]",
        "\nWith:",
        "\n   source    - source file (QUORVA, VI.0)",
        "\n   switches",
        "\n      -output target    - name of ouput file (default is source.csv)",
        "\n      -evaluate day     - print out daily values (default)",
        "\n      -evaluate month   - print out values",
        "\n      -evaluate year    - print out values",
        "\n",
        "\nTrouble?",
        ("\n   mailto:" QUORVA2CSV_SUPPORT_EMAIL),
        "\n   subject:quorva2csv",
        "\n",
    };
    // Each LF goes out as CR LF, and each text is flushed so that a console
    // shows all of it before the wait.
    for (const char* text : texts) {
        for (const char* c = text; *c; ++c) {
            if (*c == '\n') std::fputc('\r', stdout);
            std::fputc(*c, stdout);
        }
        std::fflush(stdout);
    }
    (void)std::fgetc(stdin);
}
