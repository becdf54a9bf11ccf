// The sources of a run of many, folders walked, the one loop over them, and
// the word at its end on which sources need a look.
#include "many_sources.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <string_view>

#include "gzip_input.h"
#include "interruption.h"
#include "platform.h"
#include "run_report.h"
#include "source_reader.h"

namespace {

std::string summary_start() { return std::string(PROGRAM_NAME) + ": summary: "; }

bool ends_in_csv(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0;
}

// Whether the file `path`, found where the run writes, is empty or begins as
// one of `starts`, as what this program writes there does: anything else
// there is a source, and is never written into.
bool is_own_output(const std::string& path, std::initializer_list<std::string_view> starts) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_file(path.c_str(), "rb"), std::fclose);
    if (!file) return false;
    char first[16];
    const std::size_t got = std::fread(first, 1, sizeof first, file.get());
    if (got == 0) return true;
    for (std::string_view start : starts)
        if (got >= start.size() && std::string_view(first, start.size()) == start) return true;
    return false;
}

// A table of many sources, and a CSV file of one.
constexpr std::string_view TABLE_START = "SOURCE,DATE,";
constexpr std::string_view TARGET_START = "DATE,";
// A report of an earlier run.
constexpr std::string_view REPORT_START = REPORT_HEADER.substr(0, 15);  // "SOURCE,OUTCOME,"
// A Parquet file of either.
constexpr std::string_view PARQUET_START = "PAR1";

bool ends_in_parquet(const std::string& name) {
    return name.size() > 8 && name.compare(name.size() - 8, 8, ".parquet") == 0;
}

}  // namespace

ExitStatus list_sources(const std::vector<std::string>& given, const OwnOutput& own, std::vector<ManySource>& sources,
                        MessageLog& log, std::vector<RunSource>* walked) {
    // Standard error kept in a file in a folder walked (2>> arch/convert.log) is written as the run goes.
    const FileFacts log_file = log.stream != nullptr ? stream_facts(log.stream) : FileFacts{};
    const bool log_known = log_file.regular;
    const FileIdentity log_identity = log_file.identity;
    for (const std::string& path : given) {
        // Standard input too: a file handed over there may be named as well.
        const FileFacts facts = path == STANDARD_STREAM ? stream_facts(stdin) : path_facts(path.c_str());
        if (!facts.folder) {
            sources.push_back({path, "", facts});
            continue;
        }
        std::vector<FoundFile> below;
        std::string reason;
        const std::string prefix = !path.empty() && is_path_separator(path.back()) ? path : path + "/";
        std::string unreadable;
        std::vector<FoundFile> folders;
        if (!files_below(path.c_str(), own.folders, below, reason, unreadable,
                         walked != nullptr ? &folders : nullptr)) {
            const ExitStatus failed = report_error(log, EXIT_NO_SOURCE, "cannot read source folder",
                                                   unreadable.empty() ? path : prefix + unreadable, reason);
            count_sources(sources.size());  // an interruption that waited tells those found, none reached
            return failed;
        }
        for (const FoundFile& folder : folders)
            walked->push_back({folder.below.empty() ? path : prefix + folder.below, folder.identity});
        for (const FoundFile& file : below) {
            std::string found = prefix + file.below;
            // A target of an earlier run's in the target folder, or its table
            // where this run writes it again; the run's own log too.
            if (file.in_marked && ends_in_csv(file.below) && is_own_output(found, {TARGET_START, TABLE_START})) continue;
            if (own.parquet && file.in_marked && ends_in_parquet(file.below) && is_own_output(found, {PARQUET_START}))
                continue;
            if (!own.table.empty() && same_entry(found.c_str(), own.table.c_str()) &&
                is_own_output(found, {own.parquet ? PARQUET_START : TABLE_START}))
                continue;
            if (own.table_on_stdout && file.identity == own.stdout_identity &&
                is_own_output(found, {own.parquet ? PARQUET_START : TABLE_START}))
                continue;
            if (!own.report.empty() && same_entry(found.c_str(), own.report.c_str()) &&
                is_own_output(found, {REPORT_START}))
                continue;
            if (log_known && file.identity == log_identity) continue;
            FileFacts facts;
            facts.exists = facts.regular = true;
            facts.identity = file.identity;
            sources.push_back({std::move(found), file.below, facts});
        }
    }
    // Counted at once: an interruption that waited for the count is told now, with it.
    count_sources(sources.size());
    return EXIT_CONVERTED;
}

ExitStatus refuse_repeated(const std::vector<ManySource>& sources, MessageLog& log) {
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> first_at;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const FileFacts& facts = sources[i].facts;
        if (!facts.regular) continue;  // it fails on its own when converted
        auto [at, inserted] = first_at.emplace(std::pair(facts.identity.volume, facts.identity.index), i);
        if (!inserted)
            return report_error(log, EXIT_REFUSED, "a file is reached twice", sources[at->second].path,
                                (sources[i].path == sources[at->second].path
                                     ? std::string("it is named twice, or lies in two folders given")
                                     : "it is also " + printable(sources[i].path)) +
                                    "; its records would be written twice; nothing is converted");
    }
    return EXIT_CONVERTED;
}

namespace {

// A file read as the conversion reads it: its bytes, or what they unpack to.
struct TextReader {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};
    GzipSource gzip;
    bool failed = false;
};

bool open_text(const std::string& path, TextReader& reader) {
    reader.file.reset(open_file(path.c_str(), "rb"));
    if (!reader.file) return false;
    unsigned char first[2];
    const std::size_t n = std::fread(first, 1, sizeof first, reader.file.get());
    if (is_gzip_start(first, n)) {
        reader.gzip = start_gzip(reader.file.get(), first, n);
        return static_cast<bool>(reader.gzip);
    }
    return std::fseek(reader.file.get(), 0, SEEK_SET) == 0;
}

// Reads up to `n` bytes of text, fewer only at its end or on a failure.
std::size_t read_text(TextReader& reader, unsigned char* to, std::size_t n) {
    std::size_t got = 0;
    while (got < n && !reader.failed) {
        std::size_t some = 0;
        if (reader.gzip) {
            int error = 0;
            const char* reason = nullptr;
            reader.failed = gzip_read(*reader.gzip, to + got, n - got, some, error, reason) != GZIP_OK;
        } else {
            some = std::fread(to + got, 1, n - got, reader.file.get());
            reader.failed = std::ferror(reader.file.get()) != 0;
        }
        if (some == 0) break;
        got += some;
    }
    return got;
}

bool ends_in_gz(const std::string& path) {
    return path.size() > 3 && (path.compare(path.size() - 3, 3, ".gz") == 0 ||
                               path.compare(path.size() - 3, 3, ".GZ") == 0);
}

}  // namespace

bool same_text(const std::string& a, const std::string& b) {
    TextReader ra, rb;
    if (!open_text(a, ra) || !open_text(b, rb)) return false;
    constexpr std::size_t BLOCK = 64 * 1024;
    std::unique_ptr<unsigned char[]> ba(new (std::nothrow) unsigned char[BLOCK]);
    std::unique_ptr<unsigned char[]> bb(new (std::nothrow) unsigned char[BLOCK]);
    if (!ba || !bb) return false;
    for (;;) {
        const std::size_t na = read_text(ra, ba.get(), BLOCK), nb = read_text(rb, bb.get(), BLOCK);
        if (ra.failed || rb.failed || na != nb || std::memcmp(ba.get(), bb.get(), na) != 0) return false;
        if (na < BLOCK) return true;
    }
}

void find_packed_copies(std::vector<ManySource>& sources) {
    std::map<std::string, std::size_t> plain_at;
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (sources[i].facts.regular && !ends_in_gz(sources[i].path)) plain_at.emplace(sources[i].path, i);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        ManySource& packed = sources[i];
        if (!packed.facts.regular || !ends_in_gz(packed.path)) continue;
        const auto at = plain_at.find(packed.path.substr(0, packed.path.size() - 3));
        if (at == plain_at.end()) continue;
        packed.plain = at->second;
        packed.packed = same_text(sources[at->second].path, packed.path) ? SAME_TEXT : OTHER_TEXT;
    }
}

RunSources protected_sources(const std::vector<ManySource>& sources) {
    RunSources run_sources;
    std::vector<FileIdentity> identities;
    for (const ManySource& source : sources)
        if (source.facts.regular) {
            run_sources.list.push_back({source.path, source.facts.identity});
            identities.push_back(source.facts.identity);
        }
    run_sources.index = index_identities(identities);
    return run_sources;
}

bool page_begins_in(const std::string& path, const Settings& settings) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_file(path.c_str(), "rb"), std::fclose);
    std::unique_ptr<SourceStream> in(new (std::nothrow) SourceStream);
    if (!file || !in) return true;
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    source_from_file(*in, file.get());
    return source_has_page(*in, settings.reading);
}

bool fails_every_later(int error) {
    switch (error) {
        case ENOSPC:
        case EROFS:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return true;
        default:
            return false;
    }
}

void convert_many(ManyRun& many, const std::vector<ManySource>& sources, MessageLog& log,
                  const ConvertOne& convert_one) {
    const PageReading reading = many.reading;
    many = ManyRun{};
    many.reading = reading;
    many.sources = sources.size();
    count_sources(sources.size());  // for the line of an interruption
    // One conversion's memory, taken once and used by each source in turn;
    // where it is not there, each conversion tries to take its own.
    ConversionMemory memory;
    const bool shared = take_conversion_memory(memory);
    if (log.progress != nullptr) log.progress->sources = static_cast<std::int64_t>(sources.size());
    // An interruption, when the run goes on to write its report, ends the
    // loop, and the report tells each source as the interruption's line did:
    // one that had ended as it ended, the one at hand as interrupted, every
    // later one (begun after the line, it created nothing) as not reached.
    if (const int signal_number = interruption_caught(); signal_number != 0) {
        if (log.report != nullptr) note_interruption(*log.report, SIZE_MAX, signal_number);
        return;
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        MessageLog own;
        messages_to(own, log.stream, sources[i].path);
        own.collected = log.collected;
        own.run_lines_left = &many.run_lines_left;
        own.progress = log.progress;
        SourceRun run;
        run.memory = shared ? &memory : nullptr;
        run.facts = sources[i].facts;
        run.only_with_pages = !sources[i].below.empty();
        if (sources[i].packed != NOT_A_COPY) {
            run.packed = sources[i].packed;
            run.plain_name = sources[sources[i].plain].path;
        }
        source_begun();
        const ExitStatus result = convert_one(i, own, run);
        source_ended(result == EXIT_CONVERTED);
        if (shared) memory.in->gzip.reset();  // what unpacked a gzip source goes with it
        const int signal_number = interruption_caught();
        const SourceWhenTold told = signal_number != 0 ? source_when_told(i) : TOLD_AFTER_ITS_END;
        if (told != TOLD_BEFORE_IT) {
            many.unshown += own.unshown;
            many.outcomes.push_back({own.name, result, own.given, own.found_elsewhere, run.passed_over,
                                     run.passed_over && run.packed == SAME_TEXT});
            if (log.report != nullptr)
                note_source(*log.report, i, result, own.given, run.passed_over, run.tally, run.target_written);
        }
        if (signal_number != 0) {
            if (log.report != nullptr)
                note_interruption(*log.report, told == TOLD_WHILE_AT_HAND ? i : SIZE_MAX, signal_number);
            return;
        }
        if (result != EXIT_CONVERTED) {
            ++many.failed;
            if (many.first_failure == EXIT_CONVERTED) many.first_failure = result;
        }
        if (log.progress != nullptr) {
            ++log.progress->sources_done;
            log.progress->bytes_done += run.bytes_read;
        }
        if (run.ends_run || fails_every_later(run.target_error)) {
            many.stopped_by = run.target_error != 0 ? run.target_error : EIO;
            return;
        }
    }
}

namespace {

void tell_summary(MessageLog& log, const ManyRun& many) {
    // Every source that failed is named, so that what it wrote can be left
    // out; of the others that need a look, the first WARNING_LIMIT.
    std::int64_t failed = 0, warned = 0, passed_over = 0, copies = 0, told = 0, others = 0;
    for (const SourceOutcome& o : many.outcomes) {
        const bool failure = o.status != EXIT_CONVERTED;
        if (!failure && o.warnings == 0) continue;
        failed += failure;
        warned += !failure && o.warnings > 0 && !o.passed_over;
        passed_over += !failure && o.passed_over && !o.packed_copy;
        copies += !failure && o.packed_copy;
        ++told;
        if (!failure && others++ >= WARNING_LIMIT) continue;
        std::string what;
        if (o.passed_over) {
            what = o.packed_copy ? "a packed copy of another source; passed over" : "no page began in it; passed over";
            if (failure) what += "; failed with status " + std::to_string(static_cast<int>(o.status));
        } else {
            if (o.found_elsewhere > 0) what = plural(o.found_elsewhere, "page", "pages") + " found elsewhere";
            const std::int64_t other = o.warnings - o.found_elsewhere;
            if (other > 0) what += (what.empty() ? "" : ", ") + plural(other, "warning", "warnings");
            const std::string status = failure ? "failed with status " + std::to_string(static_cast<int>(o.status))
                                               : "converted, status 0";
            what = what.empty() ? status : what + "; " + status;
        }
        say_line(log, summary_start() + printable(o.name) + ": " + what);
    }
    if (told == 0) return;  // every source clean: nothing to say
    if (others > WARNING_LIMIT)
        say_line(log, summary_start() + plural(others - WARNING_LIMIT, "more source", "more sources") +
                          " that did not fail need a look, not listed");
    std::string total = summary_start() + std::to_string(told) + " of " +
                        plural(static_cast<std::int64_t>(many.sources), "source needs", "sources need") +
                        " a look: " + std::to_string(failed) + " failed, " + std::to_string(warned) +
                        " converted with warnings";
    if (passed_over > 0) total += ", " + std::to_string(passed_over) + " passed over without a page";
    if (copies > 0) total += ", " + std::to_string(copies) + " passed over as packed copies";
    const std::size_t not_reached = many.sources - many.outcomes.size();
    if (not_reached > 0) total += ", " + std::to_string(not_reached) + " not reached";
    if (many.unshown > 0) total += "; " + plural(many.unshown, "warning", "warnings") + " not shown, past the run's " +
                                   std::to_string(RUN_WARNING_LIMIT) + " lines";
    total += many.reading == PAGES_FIND ? "; pages placed by their year lines (-pages find)"
                                        : "; pages placed by counting lines (-pages count)";
    say_line(log, total);
}

}  // namespace

ExitStatus finish_many_run(ManyRun& many, MessageLog& log, const std::string& target, const std::string& more) {
    tell_summary(log, many);
    if (many.stopped_by != 0) {
        const std::size_t not_reached = many.sources - many.outcomes.size();
        return report_error(log, EXIT_WRITE_FAILED, "run stopped", target,
                            reason_of(many.stopped_by) + ": every later source would fail too; " +
                                std::to_string(not_reached) + " of " + std::to_string(many.sources) +
                                (many.sources == 1 ? " source" : " sources") + " not reached" + more);
    }
    if (many.failed == 0) return EXIT_CONVERTED;
    return report_error(log, many.first_failure, "not every source converted", target,
                        std::to_string(many.failed) + " of " + std::to_string(many.sources) +
                            (many.sources == 1 ? " source" : " sources") + " failed; the first failure's status is " +
                            std::to_string(many.first_failure) + more);
}

void fail_at_end(ManyRun& many, std::size_t index, int error) {
    many.stopped_by = error != 0 ? error : EIO;
    if (index >= many.outcomes.size()) return;
    many.failed += many.outcomes[index].status == EXIT_CONVERTED;
    many.outcomes[index].status = EXIT_WRITE_FAILED;
    many.first_failure = EXIT_CONVERTED;
    for (const SourceOutcome& o : many.outcomes)
        if (o.status != EXIT_CONVERTED) {
            many.first_failure = o.status;
            break;
        }
}
