/*
 * Compares rendered panels with their exact drawing, borders and padding included. Most tests pass
 * a Panel to render() and check the returned text, plain or with escape codes; the last one sends
 * it through print() and reads the stream. Together they fix how the width follows from body,
 * title and console, and how border, title and body styles combine.
 */
#include "term/panel.h"

#include <gtest/gtest.h>

#include <sstream>

namespace olb::term {
namespace {

// Both consoles write to stream_, which is declared first because they are constructed from it.
// Their 80 cells leave room for the panels that must not wrap.
class PanelTest : public ::testing::Test {
  protected:
    std::ostringstream stream_;
    Console plain_{stream_, false, 80};
    Console terminal_{stream_, true, 80};
};

TEST_F(PanelTest, HeaderPanelFitsItsContent) {
    // The longer body line is 26 cells without its tags; a space on each side makes the 28 cells
    // between the corners.
    Panel panel{.body = "[bold blue]Orlenta Benchmark - Runner[/]\n[dim]Version 0.1.5[/]",
                .border_style = "blue"};
    EXPECT_EQ(render(panel, plain_),
              "╭────────────────────────────╮\n"
              "│ Orlenta Benchmark - Runner │\n"
              "│ Version 0.1.5              │\n"
              "╰────────────────────────────╯\n");
    // Border and body carry separate codes, and the padding spaces lie outside both.
    EXPECT_EQ(render(panel, terminal_),
              "\x1b[34m╭────────────────────────────╮\x1b[0m\n"
              "\x1b[34m│\x1b[0m \x1b[1;34mOrlenta Benchmark - Runner\x1b[0m \x1b[34m│\x1b[0m\n"
              "\x1b[34m│\x1b[0m \x1b[2mVersion 0.1.5\x1b[0m              \x1b[34m│\x1b[0m\n"
              "\x1b[34m╰────────────────────────────╯\x1b[0m\n");
}

TEST_F(PanelTest, TitleSitsCentredInTheTopBorder) {
    // The longest line needs 21 + 2 = 23 cells. The title with its spaces takes 13, leaving 10 for
    // the border, 5 on each side.
    Panel panel{.body = "Update Available!\n\nLatest version: 0.2.0",
                .title = "New Version",
                .border_style = "yellow"};
    EXPECT_EQ(render(panel, plain_),
              "╭───── New Version ─────╮\n"
              "│ Update Available!     │\n"
              "│                       │\n"
              "│ Latest version: 0.2.0 │\n"
              "╰───────────────────────╯\n");
}

TEST_F(PanelTest, TitleWiderThanBodyWidensThePanel) {
    // The title sets the width here: 21 cells, a space and one border character on each side make
    // 25.
    Panel panel{.body = "ab", .title = "Current Configuration", .box = BoxStyle::Double};
    EXPECT_EQ(render(panel, plain_),
              "╔═ Current Configuration ═╗\n"
              "║ ab                      ║\n"
              "╚═════════════════════════╝\n");
}

TEST_F(PanelTest, TitleTakesTheBorderColourUnderItsOwnStyle) {
    Panel panel{.body = "x", .title = "[bold]T[/]", .border_style = "dim", .box = BoxStyle::Heavy};
    // The title's code 1;2 joins its own bold with the border's dim.
    EXPECT_EQ(render(panel, terminal_),
              "\x1b[2m┏━ \x1b[0m\x1b[1;2mT\x1b[0m\x1b[2m ━┓\x1b[0m\n"
              "\x1b[2m┃\x1b[0m x   \x1b[2m┃\x1b[0m\n"
              "\x1b[2m┗━━━━━┛\x1b[0m\n");
}

TEST_F(PanelTest, EmojiAndCjkAlign) {
    // Padding is counted in cells: 中文 ⭐ is four characters but takes 2 + 2 + 1 + 2 = 7.
    Panel panel{.body = "⚠️  Setup incomplete!\n中文 ⭐\nplain", .box = BoxStyle::Square};
    EXPECT_EQ(render(panel, plain_),
              "┌──────────────────────┐\n"
              "│ ⚠️  Setup incomplete! │\n"
              "│ 中文 ⭐              │\n"
              "│ plain                │\n"
              "└──────────────────────┘\n");
}

TEST_F(PanelTest, ExpandFillsTheConsoleAndLongLinesWrap) {
    std::ostringstream stream;
    // Of 20 cells, borders and padding take 4, leaving 16 for text. "one two three" is 13, and "
    // four" would make it 18, so the line breaks there. The long path fills 16 cells with its two
    // leading spaces counted, then 16 more, and leaves the z.
    Console narrow(stream, false, 20);
    EXPECT_EQ(render(Panel{.body = "hi", .expand = true}, narrow),
              "╭──────────────────╮\n"
              "│ hi               │\n"
              "╰──────────────────╯\n");
    EXPECT_EQ(render(Panel{.body = "one two three four five six"}, narrow),
              "╭──────────────────╮\n"
              "│ one two three    │\n"
              "│ four five six    │\n"
              "╰──────────────────╯\n");
    // an indented word too long for a line keeps its indentation and is split
    EXPECT_EQ(render(Panel{.body = "  /tmp/abcdefghijklmnopqrstuvwxyz"}, narrow),
              "╭──────────────────╮\n"
              "│   /tmp/abcdefghi │\n"
              "│ jklmnopqrstuvwxy │\n"
              "│ z                │\n"
              "╰──────────────────╯\n");
}

TEST_F(PanelTest, PrintWritesTheRenderedPanel) {
    // With no padding the border touches the text, so the panel is 3 cells wide.
    print(plain_, Panel{.body = "x", .padding = 0});
    EXPECT_EQ(stream_.str(), "╭─╮\n│x│\n╰─╯\n");
}

}  // namespace
}  // namespace olb::term
