// Turns what the reader noted about a page into warning lines: one per kind and
// page, then a count of the repeats.
#pragma once

#include "messages.h"
#include "page_layout.h"

// Warns about what the page read last held.
void report_findings(MessageLog& log, const PageFindings& findings);
