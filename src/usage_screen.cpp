// The usage screen and the version line on standard output.
#include "usage_screen.h"

#include <cstdio>

#ifndef QUORVA2CSV_VERSION
#error "QUORVA2CSV_VERSION is set by the build, from the project's version"
#endif
#ifndef QUORVA2CSV_SUPPORT_EMAIL
#define QUORVA2CSV_SUPPORT_EMAIL "support@example.org"
#endif

void print_usage(bool wait) {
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
    if (wait) (void)std::fgetc(stdin);
}

void print_version() {
    std::fputs("quorva2csv " QUORVA2CSV_VERSION "\n", stdout);
    std::fflush(stdout);
}
