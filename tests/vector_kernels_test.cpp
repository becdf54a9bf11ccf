// Tests of the vector kernels' face: the set chosen for the process, and
// every set this CPU runs held to the portable ways, kernel by kernel. (The
// row decoder's ways are held to the full grammar in field_decoding_test,
// the month sums' in csv_records_test, both over every set.)
#include "vector_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(VectorKernels, OneSetIsChosenOnceAndTheCpuRunsIt) {
    const VectorKernels& chosen = kernels_for_this_cpu();
    EXPECT_EQ(&kernels_for_this_cpu(), &chosen);
    EXPECT_EQ(row_decoder_for_this_cpu(), chosen.decode_row);
    EXPECT_EQ(blank_finder_for_this_cpu(), chosen.any_blank);
    const std::vector<VectorKernels> sets = kernels_this_cpu_runs();
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(std::string(sets.front().name), "portable");
    EXPECT_EQ(std::string(sets.back().name), chosen.name);  // the last is the fastest, and the one taken
    EXPECT_EQ(sets.back().decode_row, chosen.decode_row);
    EXPECT_EQ(sets.back().any_blank, chosen.any_blank);
    EXPECT_EQ(sets.back().month_totals, chosen.month_totals);
}

// Which days exist in each month, as the page reader hands them over: -1 for
// a day that exists, 0 for one that does not (days 1 to 28 always exist).
std::vector<std::int32_t> existing_days(int february, const bool (&thirty_one)[MONTHS]) {
    std::vector<std::int32_t> existing(DAYS * MONTHS);
    for (int d = 0; d < DAYS; ++d)
        for (int m = 0; m < MONTHS; ++m) {
            const int days = m == 1 ? february : thirty_one[m] ? 31 : 30;
            existing[static_cast<std::size_t>(d * MONTHS + m)] = d < days ? -1 : 0;
        }
    return existing;
}

TEST(BlankDayKernel, EverySetFindsWhatThePortableWayFinds) {
    const bool thirty_one[MONTHS] = {true, false, true, false, true, false, true, true, false, true, false, true};
    const std::vector<std::int32_t> years[] = {existing_days(28, thirty_one), existing_days(29, thirty_one)};
    const std::int32_t codes[] = {CELL_DASHES, CELL_STARS, CELL_UNREADABLE, 0, 1, 999, -5, 2147483647};
    std::mt19937 random(17);
    for (const VectorKernels& set : kernels_this_cpu_runs()) {
        // One blank cell at each place of the page, the rest values and
        // codes: found exactly where the day exists, whichever lane it is in.
        for (const std::vector<std::int32_t>& existing : years)
            for (int place = 0; place < DAYS * MONTHS; ++place) {
                std::int32_t cells[DAYS * MONTHS];
                for (std::int32_t& c : cells) c = codes[random() % std::size(codes)];
                cells[place] = CELL_BLANK;
                EXPECT_EQ(set.any_blank(cells, existing.data()), existing[static_cast<std::size_t>(place)] != 0)
                    << set.name << ", cell " << place;
                EXPECT_EQ(set.any_blank(cells, existing.data()), blank_day_portable(cells, existing.data()));
            }
        // Random pages: blank days past their month's end (a 30 February)
        // and none, one or several on days that exist.
        for (int round = 0; round < 3000; ++round) {
            const std::vector<std::int32_t>& existing = years[round % 2];
            std::int32_t cells[DAYS * MONTHS];
            for (int i = 0; i < DAYS * MONTHS; ++i)
                cells[i] = existing[static_cast<std::size_t>(i)] == 0 && random() % 2 == 0 ? CELL_BLANK
                                                                                            : codes[random() % 8];
            for (int k = static_cast<int>(random() % 4); k > 0 && round % 3 != 0; --k)
                cells[random() % (DAYS * MONTHS)] = CELL_BLANK;
            EXPECT_EQ(set.any_blank(cells, existing.data()), blank_day_portable(cells, existing.data()))
                << set.name << ", round " << round;
        }
    }
}

}  // namespace
