// A page's report: the first finding of each kind, the count of the rest.
#include "page_report.h"

void clear_counts(PageReport& report) {
    if (!report.noted) return;  // nearly every page: nothing to clear
    for (int k = 0; k < FINDING_KINDS; ++k) report.count[k] = report.last_line[k] = 0;
    report.noted = false;
}

Finding* note_finding(PageReport& report, FindingKind kind, std::int64_t line) {
    report.noted = true;
    report.last_line[kind] = line;
    if (report.count[kind]++ > 0) return nullptr;
    Finding& first = report.first[kind];
    first = Finding{};
    first.line = line;
    return &first;
}

namespace {

constexpr FindingKind FIELD_KINDS[] = {FINDING_SHORT_ROW, FINDING_IGNORED_TEXT, FINDING_UNREADABLE, FINDING_TOO_LARGE,
                                       FINDING_ATTRIBUTE_DECIMAL};

}  // namespace

void forget_line(PageReport& report, std::int64_t line) {
    for (FindingKind kind : FIELD_KINDS)
        if (report.count[kind] == 1 && report.first[kind].line == line) report.count[kind] = 0;
}
