// SPDX-License-Identifier: Apache-2.0
// The docs' table reader on a sample of its own: what it takes from a cell,
// which headings count, and the tables it refuses rather than misread.
#include "tests/support/docs_table.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kSample = "tests/support/docs_table_sample.md";

// What table() throws, or "" when it reads the table.
std::string refusal(std::string_view heading) {
    try {
        (void)docs::table(kSample, heading);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

TEST(DocsTableTest, CellsAreTrimmedAndAnEscapedBarIsText) {
    const docs::Table table = docs::table(kSample, "## Cells");
    EXPECT_EQ(table.header, (docs::Row{"a", "b"}));
    // The |---| line is no row; the last row has no closing bar.
    EXPECT_EQ(table.rows, (std::vector<docs::Row>{{"`x | y`", "2"}, {"3", "four"}}));
}

TEST(DocsTableTest, AHeadingInsideACodeFenceIsNone) {
    EXPECT_EQ(docs::table(kSample, "## Fenced").rows, (std::vector<docs::Row>{{"fenced"}}));
    EXPECT_EQ(refusal("## Not a heading"), std::string(kSample) + ": no heading \"## Not a heading\"");
}

TEST(DocsTableTest, ASectionWithoutATableTakesNoneOfTheNext) {
    EXPECT_EQ(refusal("## Without a table"),
              std::string(kSample) + ": no table under \"## Without a table\"");
}

TEST(DocsTableTest, RefusesARowShortOfACell) {
    EXPECT_EQ(refusal("## A row short of a cell"),
              std::string(kSample) + ":35: 1 cells, the header has 2: | 1 |");
}

TEST(DocsTableTest, RefusesAHeaderWithoutItsDelimiterLine) {
    EXPECT_EQ(refusal("## No delimiter line"),
              std::string(kSample) + ":40: no |---| line under the header: | 1 | 2 |");
    // Every cell of it, not only the first.
    EXPECT_EQ(refusal("## A broken delimiter line"),
              std::string(kSample) + ":45: no |---| line under the header: |---| b |");
}

}  // namespace
