/*
 * Checks how console markup becomes terminal output. The same markup is rendered for a terminal,
 * with escape codes, and for other output, as bare text, which must also be what strip_markup()
 * returns. Text from outside goes through escape() first, so that its brackets, backslashes and
 * control characters print as visible text. The remaining tests cover cell widths, the print and
 * write calls, clearing the screen and the fallback width.
 */
#include "term/console.h"

#include <gtest/gtest.h>

#include <sstream>

#include "term/screen.h"

namespace olb::term {
namespace {

std::string rendered(std::string_view markup, bool terminal) {
    std::ostringstream stream;
    return Console(stream, terminal).render(markup);
}

struct MarkupCase {
    std::string markup;
    std::string ansi;
    std::string plain;
};

class MarkupTest : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(MarkupTest, RendersAnsiOnTerminalAndPlainOtherwise) {
    const auto& c = GetParam();
    EXPECT_EQ(rendered(c.markup, true), c.ansi);
    EXPECT_EQ(rendered(c.markup, false), c.plain);
    EXPECT_EQ(strip_markup(c.markup), c.plain);
}

// A style change writes a reset and then the full set of codes now in force, not just the
// difference: inside [dim], opening [cyan] gives 0 and then 2;36, and closing it gives 0 and then
// 2 again. A tag left open, like [green], is still reset at the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkupTest,
    ::testing::Values(
        MarkupCase{"plain text", "plain text", "plain text"},
        MarkupCase{"[bold red]Error[/] done", "\x1b[1;31mError\x1b[0m done", "Error done"},
        MarkupCase{"[dim]a [cyan]b[/] c[/dim]",
                   "\x1b[2ma \x1b[0m\x1b[2;36mb\x1b[0m\x1b[2m c\x1b[0m", "a b c"},
        MarkupCase{"[bold blue]x[/bold blue][green]y", "\x1b[1;34mx\x1b[0m\x1b[32my\x1b[0m", "xy"},
        // a closing tag names the tag it closes, not necessarily the last one
        MarkupCase{"[bold][red]a[/bold]b[/]", "\x1b[1;31ma\x1b[0m\x1b[31mb\x1b[0m", "ab"},
        MarkupCase{"[bright_green on red]x[/]", "\x1b[92;41mx\x1b[0m", "x"},
        MarkupCase{"[#ff8000]x[/]", "\x1b[38;2;255;128;0mx\x1b[0m", "x"},
        // brackets that are no known tag stay as written
        MarkupCase{"[1] Run [y/n] [ERROR: boom] [/] [/red]",
                   "[1] Run [y/n] [ERROR: boom] [/] [/red]",
                   "[1] Run [y/n] [ERROR: boom] [/] [/red]"},
        MarkupCase{"a [ b] [[bold]c[/]", "a [ b] [\x1b[1mc\x1b[0m", "a [ b] [c"},
        // styles end at a line break and start again on the next line
        MarkupCase{"[red]a\nb[/]", "\x1b[31ma\x1b[0m\n\x1b[31mb\x1b[0m", "a\nb"},
        MarkupCase{"\\[bold]literal", "[bold]literal", "[bold]literal"}));

TEST(EscapeTest, OutsideTextPrintsLiterally) {
    // Texts ending in a backslash are the hard ones: unless it is escaped too, it would turn the
    // [/] that follows into literal text.
    for (std::string text :
         {"[bold]x[/]", "C:\\dir\\", "a\\[red]b", "[", "\\", "[/]", "tail\\\\"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(strip_markup(escape(text)), text);
        // also inside real markup, with a tag right after it
        EXPECT_EQ(rendered("[red]" + escape(text) + "[/][bold]!", false), text + "!");
    }
}

TEST(EscapeTest, ControlCharactersFromOutsideAreShownAsCodes) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // U+009B is a control character of two bytes in UTF-8, shown as one code. Its literal is split
    // because a hex escape takes in all hex digits that follow, here the 3 and the 1.
    for (const auto& c : std::vector<Case>{
             {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
             {"\x1b[2J", "\\x1b[2J"},
             {"progress\rover", "progress\\x0dover"},
             {"del\x7f", "del\\x7f"},
             {"csi \xc2\x9b"
              "31m",
              "csi \\u009b31m"},
             {"kept: line\nbreak\tand tab, é, ✝", "kept: line\nbreak\tand tab, é, ✝"},
         }) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(rendered("[red]" + escape(c.text) + "[/]", false), c.shown);
        // On a terminal too, the raw start of a title sequence must not get through.
        EXPECT_EQ(rendered(escape(c.text), true).find("\x1b]"), std::string::npos);
    }
}

TEST(CellWidthTest, CountsTerminalCells) {
    struct Case {
        std::string text;
        int width;
    };
    // Width is neither bytes nor characters: three emoji of 2 cells and two spaces make 8, and a
    // combining accent adds 0 to its letter.
    for (const auto& [text, width] : std::vector<Case>{
             {"", 0},
             {"abc", 3},
             {"⭐", 2},
             {"🔨 🔒 📦", 8},
             {"中文", 4},
             {"e\u0301", 1},  // combining acute accent
             {"✓ Done", 6},
             {"\xff", 1},  // a stray byte still takes a cell
         }) {
        EXPECT_EQ(cell_width(text), width) << text;
    }
}

TEST(ConsoleTest, PrintWritesLinesAndPlainModeHasNoEscapeCodes) {
    std::ostringstream stream;
    Console console(stream, false);
    console.print("[bold red]Error:[/] [dim]hint[/]");
    // write() adds no line break; the empty print() after it ends the line.
    console.write("[cyan]a[/]");
    console.print();
    console.print_plain("[bold]kept[/]");
    clear_screen(console);
    EXPECT_EQ(stream.str(), "Error: hint\na\n[bold]kept[/]\n");
    EXPECT_EQ(stream.str().find('\x1b'), std::string::npos);
}

TEST(ConsoleTest, ClearScreenOnTerminal) {
    std::ostringstream stream;
    Console console(stream, true);
    clear_screen(console);
    // The first code erases the screen but leaves the cursor where it is; the second moves it to
    // the top left.
    EXPECT_EQ(stream.str(), "\x1b[2J\x1b[H");
}

TEST(ConsoleTest, NonPositiveWidthFallsBackToEighty) {
    std::ostringstream stream;
    EXPECT_EQ(Console(stream, false, 0).width(), 80);
    EXPECT_EQ(Console(stream, false, 120).width(), 120);
}

}  // namespace
}  // namespace olb::term
