// Writes a realistic QUORVA "VI.0" source of any number of year pages to
// standard output, the same bytes for the same arguments: daily rain heights
// with attribute characters, blank fields for days that do not exist, now and
// then "   ----" (with the longer trailer) and "   ****" cells, CR LF line ends.
//
//   make_source PAGES [FIRST_YEAR [SEED]]      the source
//   make_source --totals PAGES [FIRST_YEAR [SEED]]
//       one line per page: year, valid cells, invalid cells, sum in tenths
//   make_source --cycle N PAGES [FIRST_YEAR [SEED]]
//       the first N pages over and over: a source of any size, written fast
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "source_generator.h"

namespace {

using namespace source_generator;

int usage() {
    std::fputs("usage: make_source [--totals | --cycle N] PAGES [FIRST_YEAR [SEED]]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    bool totals_only = arg < argc && std::strcmp(argv[arg], "--totals") == 0;
    if (totals_only) ++arg;
    long cycle = 0;
    if (!totals_only && arg + 1 < argc && std::strcmp(argv[arg], "--cycle") == 0) {
        cycle = std::strtol(argv[arg + 1], nullptr, 10);
        if (cycle <= 0) return usage();
        arg += 2;
    }
    if (arg >= argc) return usage();
    long long pages = std::strtoll(argv[arg], nullptr, 10);
    int first_year = arg + 1 < argc ? std::atoi(argv[arg + 1]) : 1900;
    Random random{arg + 2 < argc ? std::strtoull(argv[arg + 2], nullptr, 10) : 1};
    if (pages < 0) return usage();
    std::vector<std::string> kept;
    for (long long i = 0; i < pages; ++i) {
        if (cycle > 0 && i >= cycle) {
            const std::string& page = kept[static_cast<std::size_t>(i % cycle)];
            if (std::fwrite(page.data(), 1, page.size(), stdout) != page.size()) return 1;
            continue;
        }
        int year = first_year + static_cast<int>(i % 200);  // archives repeat stations, not years
        PageTotals totals;
        std::string page = make_page(year, random, totals);
        if (totals_only)
            std::printf("%d %d %d %lld\n", year, totals.valid, totals.invalid, static_cast<long long>(totals.tenths));
        else if (std::fwrite(page.data(), 1, page.size(), stdout) != page.size())
            return 1;
        if (cycle > 0) kept.push_back(page);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
