// Reads year pages of a QUORVA "VI.0" source, in three layers: the source as
// lines, the fields of a day row, and the layout of a page.
#pragma once

#include "field_decoding.h"  // 8 characters of a field -> Cell value, attribute, finding
#include "line_input.h"      // bytes -> translated line pieces with their line numbers
#include "page_layout.h"     // lines -> year, 31 day rows, trailer; the page's report
#include "row_decoding.h"    // a day row's twelve fields at once, the common shapes
