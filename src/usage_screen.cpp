// The usage screen and the version line on standard output.
#include "usage_screen.h"

#include <cstdio>

#ifndef QUORVA2CSV_VERSION
#error "QUORVA2CSV_VERSION is set by the build, from the project's version"
#endif
#ifndef QUORVA2CSV_SUPPORT_EMAIL
// Has to be a string literal, as does the version, because both are joined to neighbouring
// literals at compile time.
#define QUORVA2CSV_SUPPORT_EMAIL "support@example.org"
#endif

void print_usage(bool wait) {
    // Each text begins with its line feed instead of ending with one, so the screen starts on a
    // fresh line and the last entry, a lone line feed, ends the subject line. The address entry is
    // two literals joined into one element, which its parentheses make plain.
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
            // The carriage return has to go out before its line feed, so the texts themselves hold
            // only "\n".
            if (*c == '\n') std::fputc('\r', stdout);
            std::fputc(*c, stdout);
        }
        std::fflush(stdout);
    }
    // The character is dropped, since only the pause matters. At end of input fgetc returns at
    // once, so an empty or closed standard input does not hold the program up.
    if (wait) (void)std::fgetc(stdin);
}

void print_help() {
    // The pieces have no commas between them, so the compiler joins them into one string, and a
    // comma added after any piece would break the call. fputs takes the text as it is, so a
    // percent sign would need no doubling. Line ends go out as plain "\n" here, without the
    // carriage return that print_usage adds.
    std::fputs(
        "quorva2csv " QUORVA2CSV_VERSION ": QUORVA \"VI.0\" year pages of daily values into CSV\n"
        "\n"
        "Forms:\n"
        "  quorva2csv SOURCE [switches]                      one source into SOURCE.csv, or the -output file\n"
        "  quorva2csv SOURCE... -output FOLDER/ [switches]   many sources, folders walked, into CSV files below FOLDER\n"
        "  quorva2csv SOURCE... -combine -output NAME [...]  many sources into one table with a SOURCE column\n"
        "  quorva2csv --help | -h | --version                this help, or the version\n"
        "\n"
        "Switches:\n"
        "  -output NAME       the target: a file, FOLDER/ (or a folder that exists), or - for standard output\n"
        "  -evaluate WORD     the records: day (the default), month or year\n"
        "  -dates WORD        the DATE column: legacy (the default: 5.3.1995, M 95) or iso (1995-03-05, 1995-03)\n"
        "  -pages WORD        the pages: count (by counting lines; one source's default) or find (by year lines\n"
        "                     and day rows; the default of -combine and of a folder after -output)\n"
        "  -strict            a run that gave warnings exits with 65; the CSV is the same\n"
        "  -combine           many sources into the one -output table, each record behind its SOURCE\n"
        "  -report FILE       a CSV record for each source at the run's end: what became of it, its status,\n"
        "                     warnings, pages, years, records and target (- for standard output)\n"
        "  -format WORD       the target: csv (the default) or parquet (a typed Parquet table: X.parquet for\n"
        "                     X.csv); a target file named *.parquet is Parquet without it\n"
        "\n"
        "A SOURCE of - is standard input; a source packed with gzip is read unpacked.\n"
        "Without a source the program shows its usage screen and waits for Enter.\n"
        "\n"
        "Trouble? mailto:" QUORVA2CSV_SUPPORT_EMAIL ", subject: quorva2csv\n",
        stdout);
    // Pushes the text out now even where standard output is a file or pipe and therefore usually
    // buffered in full.
    std::fflush(stdout);
}

void print_version() {
    // fputs adds no line end of its own, unlike puts, so the literal carries it.
    std::fputs("quorva2csv " QUORVA2CSV_VERSION "\n", stdout);
    std::fflush(stdout);
}
