// SPDX-License-Identifier: Apache-2.0
// The tables of the project's markdown docs, for the tests that hold a doc
// to the code it describes: a row without a case, or a case without a row,
// fails there. One reader, so that every such test reads a table alike.
#ifndef TESTS_SUPPORT_DOCS_TABLE_H
#define TESTS_SUPPORT_DOCS_TABLE_H

#include <string>
#include <string_view>
#include <vector>

namespace docs {

using Row = std::vector<std::string>;  // one cell each, as written, trimmed

struct Table {
    Row header;
    std::vector<Row> rows;  // without the header and the |---| line
};

// The first table after the heading line `heading` ("## Exit codes", the
// whole line) of `file`, a path in the project's tree ("docs/powerhost.md"),
// and before the next heading. "\|" in a cell is a "|". Throws
// std::runtime_error, naming the file and the line, if the heading or the
// table is not there, or a row has not as many cells as the header: an
// unescaped "|" would move every cell after it.
Table table(std::string_view file, std::string_view heading);

// A cell without the backticks of its code spans:
// "`-e`, `--event EVENT`" is "-e, --event EVENT".
std::string without_backticks(std::string_view cell);

}  // namespace docs

#endif  // TESTS_SUPPORT_DOCS_TABLE_H
