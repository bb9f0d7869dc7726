/*
 * Renders tables to strings and compares them with complete drawings. A table gets its columns
 * first and its rows afterwards; render() then takes the width limit and the use of colour from
 * the console. plain() is used to check the layout and styled() to check the escape sequences,
 * partly on the same tables. Widths count terminal cells, so markup takes no room and wide
 * characters take two cells.
 */
#include "term/table.h"

#include <gtest/gtest.h>

#include <sstream>

namespace olb::term {
namespace {

class TableTest : public ::testing::Test {
  protected:
    std::string plain(const Table& table, int width = 80) {
        // The console supplies its settings here; the table comes back as a string instead of
        // being read from the stream.
        Console console(stream_, false, width);
        return render(table, console);
    }
    std::string styled(const Table& table) {
        Console console(stream_, true, 80);
        return render(table, console);
    }
    std::ostringstream stream_;
};

// The cells of the second row carry markup. In plain form this shows that tags do not widen a
// column, and in styled form how they combine with the column's style.
Table summary_table() {
    Table table;
    table.add_column({.header = "Tier", .style = "cyan"})
        .add_column({.header = "Accepted", .style = "green", .align = Align::Right})
        .add_column({.header = "Weight", .align = Align::Right});
    table.add_row({"Tier 1: Use Cases", "5 (50%)", "70%"})
        .add_row({"[bold]OVERALL (weighted)[/]", "[bold]10 (100%)[/]", "[bold]100%[/]"});
    return table;
}

TEST_F(TableTest, HeaderColumnsAndAlignment) {
    // The widest cell, "OVERALL (weighted)", has 18 cells, and one blank of padding on either side
    // makes the 20 dashes of the first column.
    EXPECT_EQ(plain(summary_table()),
              "╭────────────────────┬───────────┬────────╮\n"
              "│ Tier               │  Accepted │ Weight │\n"
              "├────────────────────┼───────────┼────────┤\n"
              "│ Tier 1: Use Cases  │   5 (50%) │    70% │\n"
              "│ OVERALL (weighted) │ 10 (100%) │   100% │\n"
              "╰────────────────────┴───────────┴────────╯\n");
}

TEST_F(TableTest, ColumnStyleLiesUnderCellMarkupAndHeadersAreBold) {
    std::string text = styled(summary_table());
    // The reset comes before the filling blanks, so the style covers the text and not the padding.
    EXPECT_NE(text.find("│ \x1b[1mTier\x1b[0m               │"), std::string::npos) << text;
    EXPECT_NE(text.find("│ \x1b[36mTier 1: Use Cases\x1b[0m  │"), std::string::npos) << text;
    // The cell's bold and the column's colour are merged into a single sequence, 1;36, instead of
    // one replacing the other.
    EXPECT_NE(text.find("│ \x1b[1;36mOVERALL (weighted)\x1b[0m │ \x1b[1;32m10 (100%)\x1b[0m │"),
              std::string::npos)
        << text;
}

TEST_F(TableTest, HeadingsOnlyWhenThereAreNoRows) {
    Table table;
    table.add_column({.header = "Metric", .style = "cyan"}).add_column({.header = "Value"});
    EXPECT_EQ(plain(table),
              "╭────────┬───────╮\n"
              "│ Metric │ Value │\n"
              "├────────┼───────┤\n"
              "╰────────┴───────╯\n");
}

TEST_F(TableTest, BorderlessTableWithWidePadding) {
    // The padding applies on both sides of a cell, so two blanks lead the line and four separate
    // the columns. Blanks at the end of a line are dropped.
    Table table{.show_header = false, .border = false, .padding = 2};
    table.add_column({.style = "cyan"}).add_column({});
    table.add_row({"olb-runner", "Launch interactive menu (default)"})
        .add_row({"olb-runner reset-db", "Delete and reinitialize results database"});
    EXPECT_EQ(plain(table),
              "  olb-runner             Launch interactive menu (default)\n"
              "  olb-runner reset-db    Delete and reinitialize results database\n");
}

TEST_F(TableTest, MenuTableWithTitleFixedWidthAndEmptyRow) {
    // The title is centred over the whole table: 36 cells less 9 for the text leaves 27, so 13
    // blanks go in front.
    Table table{.title = "[bold cyan]Main Menu[/]", .show_header = false, .padding = 2};
    table.add_column({.style = "bold green", .width = 4}).add_column({.style = "white"});
    // "[1]" and "[10]" are no style tags and stay as text. The star and the two Chinese characters
    // count two cells each, and the row without cells is drawn as blank cells.
    table.add_row({"[1]", "⭐ Run Benchmark Test"})
        .add_row({"[10]", "中文 Results"})
        .add_row({})
        .add_row({"[0]", "[dim]Back / Exit[/]"});
    EXPECT_EQ(plain(table),
              "             Main Menu\n"
              "╭────────┬─────────────────────────╮\n"
              "│  [1]   │  ⭐ Run Benchmark Test  │\n"
              "│  [10]  │  中文 Results           │\n"
              "│        │                         │\n"
              "│  [0]   │  Back / Exit            │\n"
              "╰────────┴─────────────────────────╯\n");
    std::string text = styled(table);
    EXPECT_NE(text.find("             \x1b[1;36mMain Menu\x1b[0m\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\x1b[1;32m[10]\x1b[0m"), std::string::npos) << text;
    EXPECT_NE(text.find("\x1b[2;37mBack / Exit\x1b[0m"), std::string::npos) << text;
}

TEST_F(TableTest, EmojiAndCjkCellsAlign) {
    Table table;
    table.add_column({.header = "Status"}).add_column({.header = "Name", .align = Align::Center});
    // The hourglass is two cells wide and the check mark one, so the first column needs 10 cells.
    // "中" also fills two of the four cells under "Name", which leaves one blank on either side
    // besides the padding.
    table.add_row({"[green]✓ Done[/]", "中"}).add_row({"[yellow]⏳ Running[/]", "ab"});
    EXPECT_EQ(plain(table),
              "╭────────────┬──────╮\n"
              "│ Status     │ Name │\n"
              "├────────────┼──────┤\n"
              "│ ✓ Done     │  中  │\n"
              "│ ⏳ Running │  ab  │\n"
              "╰────────────┴──────╯\n");
}

TEST_F(TableTest, FixedWidthWrapsOrCuts) {
    Table table{.show_header = false};
    table.add_column({.width = 6}).add_column({.width = 6, .no_wrap = true});
    // "aaa bbb" needs 7 cells and only 6 are available, so the words land on separate lines. The
    // other column is cut to 5 characters plus the ellipsis and is filled with blanks down to the
    // height of the row.
    table.add_row({"aaa bbb ccc", "abcdefghij"});
    EXPECT_EQ(plain(table),
              "╭────────┬────────╮\n"
              "│ aaa    │ abcde… │\n"
              "│ bbb    │        │\n"
              "│ ccc    │        │\n"
              "╰────────┴────────╯\n");
}

TEST_F(TableTest, TableWiderThanConsoleNarrowsWidestColumn) {
    Table table;
    table.add_column({.header = "Model"}).add_column({.header = "Score"});
    // Three borders and the 7 cells of the score column leave 20 of the 30, or 18 without padding.
    // The model name has 22 cells and is broken inside the word after 18, while "name with words
    // in" fits exactly.
    table.add_row({"a-very-long-model-name with words in it", "12.5"});
    EXPECT_EQ(plain(table, 30),
              "╭────────────────────┬───────╮\n"
              "│ Model              │ Score │\n"
              "├────────────────────┼───────┤\n"
              "│ a-very-long-model- │ 12.5  │\n"
              "│ name with words in │       │\n"
              "│ it                 │       │\n"
              "╰────────────────────┴───────╯\n");
}

TEST_F(TableTest, OutsideTextEscapedIntoACellPrintsLiterally) {
    Table table{.show_header = false, .border = false, .padding = 0};
    table.add_column({.style = "red"});
    // Without escape() the brackets would be read as a bold tag and vanish from the output.
    table.add_row({escape("[bold]not a tag[/]")});
    EXPECT_EQ(plain(table), "[bold]not a tag[/]\n");
}

}  // namespace
}  // namespace olb::term
