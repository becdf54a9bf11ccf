// Google Benchmark of the hot functions, each on its own: decoding the fields
// of realistic pages, reading one page, and each writer over one page.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "csv_records.h"
#include "source_generator.h"
#include "source_reader.h"

namespace {

// All pages draw from one generator with the fixed seed 1, so every run measures the same text.
std::string realistic_source(int pages) {
    source_generator::Random random{1};
    std::string source;
    for (int i = 0; i < pages; ++i) {
        source_generator::PageTotals totals;
        source += source_generator::make_page(1900 + i, random, totals);
    }
    return source;
}

// Built on the first call and kept until the program ends, so pointers into it stay valid for
// every benchmark. Its 64 pages carry the years 1900 to 1963.
const std::string& source() {
    static const std::string text = realistic_source(64);
    return text;
}

// The 96 field characters of every day row of the source.
std::vector<std::string> rows() {
    std::vector<std::string> result;
    const std::string& s = source();
    std::size_t line = 0;
    for (int n = 0; line < s.size(); ++n) {
        // Relies on every line, the last one too, ending in CR LF: end + 2 is then the start of
        // the next line.
        std::size_t end = s.find("\r\n", line);
        int in_page = n % 61;  // pages with dashes have one line more; close enough here
        if (in_page >= 14 && in_page < 45 && end - line >= 111) result.push_back(s.substr(line + 15, 96));
        line = end + 2;
    }
    return result;
}

// The 8-character fields of every day row of the source.
std::vector<std::string> fields() {
    std::vector<std::string> result;
    for (const std::string& row : rows())
        for (std::size_t m = 0; m < 12; ++m) result.push_back(row.substr(8 * m, 8));
    return result;
}

void decode_cell_mix(benchmark::State& state) {
    // Prepared before the timed loop, so that cutting the strings is not measured.
    std::vector<std::string> all = fields();
    for (auto _ : state) {
        for (const std::string& f : all) {
            benchmark::DoNotOptimize(decode_cell(reinterpret_cast<const unsigned char*>(f.data())));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}
BENCHMARK(decode_cell_mix);

template <std::uint32_t (*Decode)(const unsigned char*, std::int32_t*, unsigned char*)>
void decode_rows(benchmark::State& state) {
    std::vector<std::string> all = rows();
    std::int32_t values[12];
    unsigned char attributes[12];
    for (auto _ : state) {
        for (const std::string& r : all) {
            benchmark::DoNotOptimize(Decode(reinterpret_cast<const unsigned char*>(r.data()), values, attributes));
            // DoNotOptimize covers only the returned value; this barrier is for the cells written
            // through the two pointers.
            benchmark::ClobberMemory();
        }
    }
    // Times 12, so the rate counts fields and compares with that of decode_cell_mix.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()) * 12);
}
BENCHMARK_TEMPLATE(decode_rows, decode_common_row_portable);
#ifdef QUORVA_ROW_SIMD
BENCHMARK_TEMPLATE(decode_rows, decode_common_row_sse2);
#endif
#ifdef QUORVA_ROW_AVX2
BENCHMARK_TEMPLATE(decode_rows, decode_common_row_avx2);
#endif
#ifdef QUORVA_ROW_NEON
BENCHMARK_TEMPLATE(decode_rows, decode_common_row_neon);
#endif

void read_one_page(benchmark::State& state) {
    const std::string& s = source();
    auto in = std::make_unique<SourceStream>();
    auto table = std::make_unique<YearTable>();
    PageReader findings;
    start_page_reader(findings);
    source_from_memory(*in, s.data(), s.size());
    for (auto _ : state) {
        // Each read moves the stream on by one page. Once the pages are used up, the stream is set
        // back to the start and the first page read, so every iteration ends with a page in the
        // table.
        if (read_year_page(*in, *table, findings) != PAGE_READ) {
            source_from_memory(*in, s.data(), s.size());
            read_year_page(*in, *table, findings);
        }
        benchmark::DoNotOptimize(table->value[30][11]);
    }
    // The mean size of a page; 64 must equal the page count given in source().
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.size() / 64));
}
BENCHMARK(read_one_page);

template <int (*Writer)(TargetStream&, int, const YearTable&, DateStyle)>
void write_one_page(benchmark::State& state) {
    const std::string& s = source();
    auto in = std::make_unique<SourceStream>();
    auto table = std::make_unique<YearTable>();
    PageReader findings;
    start_page_reader(findings);
    source_from_memory(*in, s.data(), s.size());
    // Read once, outside the timing: every iteration writes this same first page.
    read_year_page(*in, *table, findings);
    std::string sink;
    auto out = std::make_unique<TargetStream>();
    target_to_string(*out, sink);
    std::size_t written = 0;
    for (auto _ : state) {
        Writer(*out, table->year, *table, DATES_LEGACY);
        // Emptied past 1 MiB to bound the memory, after its bytes are counted.
        if (sink.size() > (1u << 20)) {
            written += sink.size();
            sink.clear();
        }
    }
    // Adds what was not yet counted: the rest in the sink and the bytes still in the stream, which
    // is not flushed here. The sum already spans all iterations, so it is not multiplied by them.
    written += sink.size() + out->used;
    state.SetBytesProcessed(static_cast<std::int64_t>(written));
}
BENCHMARK_TEMPLATE(write_one_page, write_daily_records);
BENCHMARK_TEMPLATE(write_one_page, write_monthly_summaries);
BENCHMARK_TEMPLATE(write_one_page, write_yearly_summary);

}  // namespace

BENCHMARK_MAIN();
