// Builds QUORVA "VI.0" year pages for the tests: the layout the reader expects,
// with any field text in any cell.
#pragma once

#include <string>
#include <vector>

struct PageBuilder {
    int year = 1995;
    std::string year_line;   // when not empty, used as the year line as it stands
    std::string fields[31][12];  // 8 characters each; empty means seven blanks and a blank
    bool dash_trailer = false;   // write the 17th trailer line
    std::string line_end = "\r\n";

    void set(int day, int month, const std::string& field) { fields[day - 1][month - 1] = field; }

    // Gives every day that some year has (29 February too) and that holds no
    // field yet `field`, as a station that measured every day would.
    PageBuilder& fill(const std::string& field = "    0.0 ") {
        static const int longest[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= longest[m - 1]; ++d)
                if (fields[d - 1][m - 1].empty()) set(d, m, field);
        return *this;
    }

    std::string header_line(int n) const {
        switch (n) {
            case 1: return "QUORVA VI.0  Tageswerte";
            case 2: return "Station 4711  Lindenberg";
            default: return "";
        }
    }

    std::string build() const {
        std::string page;
        auto line = [&](const std::string& text) { page += text + line_end; };
        line(header_line(1));
        line(header_line(2));
        for (int i = 3; i <= 8; ++i) line("");
        line(year_line.empty() ? std::string(54, ' ') + "Kalenderjahr " + std::to_string(year) : year_line);
        for (int i = 10; i <= 14; ++i) line("  Tag     Jan     Feb     Mar");
        for (int d = 1; d <= 31; ++d) {
            std::string row(3, ' ');  // built up, not "..." + string: g++ 12 for s390x warns of overlap there
            row += std::to_string(d);
            row += '.';
            row.resize(15, ' ');
            for (int m = 1; m <= 12; ++m) {
                std::string f = fields[d - 1][m - 1];
                row += f.empty() ? std::string(8, ' ') : f;
            }
            line(row);
        }
        for (int i = 0; i < (dash_trailer ? 17 : 16); ++i) line("  trailer " + std::to_string(i + 1));
        return page;
    }
};

// The lines of a text whose every line ends in CR LF, without their ends.
inline std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}
