// SPDX-License-Identifier: Apache-2.0
#include "tests/support/docs_table.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace docs {
namespace {

// Reads the first Markdown table under a given heading into a header and rows of trimmed cells.
// table() goes through the file line by line, from the heading to the header line, the |---| line
// and the rows, and hands the table lines to cells() for splitting. An unreadable file, a missing
// heading or table and a row of the wrong width end in a runtime_error.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

bool is_table_line(std::string_view line) { return line.rfind('|', 0) == 0; }

// "| a | b \| c |" is {"a", "b | c"}.
Row cells(std::string_view line) {
    // Callers check is_table_line first: removing a prefix from an empty view is undefined.
    line.remove_prefix(1);
    const auto last = line.find_last_not_of(' ');
    // The closing bar is dropped so that "| a | b |" gives two cells, not a third empty one; a
    // closing \| is text and stays.
    if (last != std::string_view::npos && line[last] == '|' && (last == 0 || line[last - 1] != '\\')) {
        line = line.substr(0, last);
    }
    Row row;
    std::string cell;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (line[i] == '|') {
            row.push_back(trimmed(cell));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    row.push_back(trimmed(cell));
    return row;
}

// "|---|:--:|---:|"
bool is_delimiter_row(const Row& row) {
    // An empty cell or a lone ":" fails, as a dash is required.
    return std::all_of(row.begin(), row.end(), [](const std::string& cell) {
        return cell.find_first_not_of("-:") == std::string::npos && cell.find('-') != std::string::npos;
    });
}

}  // namespace

Table table(std::string_view file, std::string_view heading) {
    const std::string path = std::string(POWER_SOURCE_DIR) + "/" + std::string(file);
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    const auto where = [&file](int number) {
        return std::string(file) + ":" + std::to_string(number) + ": ";
    };
    Table table;
    bool under_heading = false;
    bool in_code = false;  // a fence's "# ..." lines are no headings
    bool in_table = false;
    bool delimiter_next = false;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.rfind("```", 0) == 0) {
            in_code = !in_code;
        }
        const bool is_heading = !in_code && line.rfind('#', 0) == 0;
        if (!under_heading) {
            under_heading = is_heading && line == heading;
            continue;
        }
        // This comes before the heading check, so a table with a heading right after it is
        // returned and not taken for missing.
        if (in_table && !is_table_line(line)) {
            return table;
        }
        // The section ends here; reading on could return a table that belongs to another heading.
        if (is_heading) {
            break;
        }
        if (in_code || !is_table_line(line)) {
            continue;
        }
        if (!in_table) {
            in_table = true;
            delimiter_next = true;
            table.header = cells(line);
            continue;
        }
        Row row = cells(line);
        // The |---| line is counted too, before its form is checked.
        if (row.size() != table.header.size()) {
            throw std::runtime_error(where(number) + std::to_string(row.size()) + " cells, the header has " +
                                     std::to_string(table.header.size()) + ": " + line);
        }
        if (delimiter_next) {
            if (!is_delimiter_row(row)) {
                throw std::runtime_error(where(number) + "no |---| line under the header: " + line);
            }
            delimiter_next = false;
            continue;
        }
        table.rows.push_back(std::move(row));
    }
    // A table that ends with the file has no later line to return it.
    if (in_table) {
        return table;
    }
    throw std::runtime_error(std::string(file) + (under_heading ? ": no table under \"" : ": no heading \"") +
                             std::string(heading) + "\"");
}

std::string without_backticks(std::string_view cell) {
    std::string text;
    for (const char c : cell) {
        if (c != '`') {
            text += c;
        }
    }
    return text;
}

}  // namespace docs
