/*
 * Runs the progress display and the status spinner against a string stream and compares the bytes
 * they write. The boolean given to the console selects the plain display, which draws nothing by
 * itself, or the terminal display, which erases and redraws with escape sequences. render_bars()
 * returns the bars as text without drawing them, so it serves both as the thing tested and as the
 * expected value for the stream. Tests of the wait hook build a HookCounter before the display, so
 * the display is destroyed first and hooks are handed back in reverse order.
 */
#include "term/progress.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <stdexcept>

#include "term/status.h"

namespace olb::term {
namespace {

// Goes up one row, returns to column one and erases to the end of the screen. A drawn bar ends in
// a newline, so the cursor rests one row below it; the sequence therefore fits a screen that shows
// exactly one bar.
constexpr std::string_view ERASE_ONE_BAR = "\x1b[1A\r\x1b[J";
constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";
constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";

// The bar glyphs take three bytes each in UTF-8, so the fill constructor of std::string, which
// repeats a single char, cannot build them.
std::string repeat(std::string_view piece, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) {
        result += piece;
    }
    return result;
}

// Counts the calls of the wait hook it installs, and removes it again.
class HookCounter {
  public:
    // calls is declared before previous_ and so is already 0 when this initializer installs the
    // hook. The lambda holds this, so the counter has to stay where it was built until its
    // destructor runs.
    HookCounter() : previous_(util::set_wait_hook([this] { ++calls; })) {}
    ~HookCounter() { util::set_wait_hook(std::move(previous_)); }
    int calls = 0;

  private:
    util::WaitHook previous_;
};

TEST(ProgressTest, BarsShowSpinnerLabelBarCountAndPercent) {
    std::ostringstream stream;
    Console console(stream, false, 80);
    Progress progress(console);
    // The label is 19 cells wide and sets the label column. Its square brackets have to survive as
    // text instead of being read as markup.
    int first = progress.add_task("Tier [10 questions]", 10);
    int second = progress.add_task("Bee", 0);
    // The bar has 40 cells, so 3 of 10 fills 12 and leaves 28. The count column is already as wide
    // as "10/10", which is why "3/10" gets an extra blank and nothing shifts when the task
    // completes.
    progress.advance(first, 3);
    progress.advance(second);
    progress.advance(7);  // no such task: ignored
    // labels padded to the widest, counts right-aligned, a total of 0 is done
    EXPECT_EQ(progress.render_bars(), "⠋ Tier [10 questions] " + repeat("━", 12) + repeat("─", 28) +
                                          "  3/10  30%\n" + "✓ Bee                 " +
                                          repeat("━", 40) + "   0/0 100%\n");

    progress.set_completed(first, 10);
    // A shorter label does not narrow the column, because the other task's label is still the
    // widest.
    progress.set_label(second, "B");
    EXPECT_EQ(progress.render_bars(), "✓ Tier [10 questions] " + repeat("━", 40) + " 10/10 100%\n" +
                                          "✓ B                   " + repeat("━", 40) +
                                          "   0/0 100%\n");
}

TEST(ProgressTest, BarLinesFitANarrowConsole) {
    std::ostringstream stream;
    Console console(stream, false, 30);
    Progress progress(console);
    progress.add_task("A rather long label for a bar", 4);
    // Task ids start at 0, so the first task can be addressed without keeping the returned id.
    progress.advance(0, 2);
    std::string bars = progress.render_bars();
    // Spinner and blank take 2 cells, the cut label 7 and a blank, the bar 10, the count and
    // percentage 9: 29 in all. The bar shrinks from 40 cells to 10, of which 2 of 4 fills 5.
    EXPECT_EQ(bars, "⠋ A rath… " + repeat("━", 5) + repeat("─", 5) + " 2/4  50%\n");
    // The final newline is cut off before measuring. The line must stay below the full width,
    // since a wrapped bar would take two rows while the erase sequence goes up by one.
    EXPECT_LT(cell_width(bars.substr(0, bars.size() - 1)), 30);
}

TEST(ProgressTest, PlainConsoleDrawsNoBarsAndPrintsPlainLines) {
    std::ostringstream stream;
    Console console(stream, false);
    HookCounter hook;
    {
        Progress progress(console);
        int task = progress.add_task("Tier 1", 2);
        progress.advance(task);
        progress.print("[red]Error getting response for question q1: boom[/]");
        // Runs whatever hook is installed while the display is alive; the count of 1 below shows
        // that it is still the counter's.
        util::poll();
        progress.advance(task);
    }
    EXPECT_EQ(stream.str(), "Error getting response for question q1: boom\n");
    EXPECT_EQ(hook.calls, 1);  // the plain display leaves the wait hook alone
}

TEST(ProgressTest, LinesPrintedMeanwhileAppearAboveTheBars) {
    std::ostringstream stream;
    Console console(stream, true, 80);
    Progress progress(console);
    progress.add_task("A", 2);
    const std::string drawn = progress.render_bars();
    // Makes sure that the bars are styled, so that the comparisons below cover the escape
    // sequences too.
    ASSERT_NE(drawn.find('\x1b'), std::string::npos);
    // The cursor is hidden while the bars are shown.
    EXPECT_EQ(stream.str(), std::string(HIDE_CURSOR) + drawn);

    progress.print("[red]oops[/]");
    // A printed line costs a full cycle: erase the bar, write the line, draw the bar again. The
    // cursor stays hidden throughout, so the hide sequence occurs once.
    std::string expected = std::string(HIDE_CURSOR) + drawn + std::string(ERASE_ONE_BAR) +
                           "\x1b[31moops\x1b[0m\n" + drawn;
    EXPECT_EQ(stream.str(), expected);

    // a print straight on the console goes above the bars as well
    console.print("plain");
    expected += std::string(ERASE_ONE_BAR) + "plain\n" + drawn;
    EXPECT_EQ(stream.str(), expected);

    progress.stop();
    // Stopping erases the bar, draws it a last time and then shows the cursor again.
    expected += std::string(ERASE_ONE_BAR) + progress.render_bars() + std::string(SHOW_CURSOR);
    EXPECT_EQ(stream.str(), expected);

    // stopped: the bars stay, later lines go below them
    progress.stop();
    console.print("after");
    // Nothing but the new line was added, so the second stop() wrote nothing and the console no
    // longer erases or redraws around its output.
    EXPECT_EQ(stream.str(), expected + "after\n");
}

TEST(ProgressTest, AddingATaskRedrawsAllBars) {
    std::ostringstream stream;
    Console console(stream, true, 80);
    Progress progress(console);
    progress.add_task("A", 1);
    // Remembers the length so that the next check sees just the bytes written by the second
    // add_task().
    std::size_t before = stream.str().size();
    progress.add_task("B", 1);
    std::string added = stream.str().substr(before);
    // One bar was on the screen, so the erase goes up one row even though two bars are drawn
    // afterwards.
    EXPECT_TRUE(added.starts_with(ERASE_ONE_BAR)) << added;
    EXPECT_EQ(added.substr(ERASE_ONE_BAR.size()), progress.render_bars());
}

TEST(ProgressTest, TerminalDisplayTakesTheWaitHookAndGivesItBack) {
    std::ostringstream stream;
    Console console(stream, true, 80);
    HookCounter hook;
    {
        Progress progress(console);
        progress.add_task("A", 1);
        util::poll();
        // The display has put its own hook in place of the counter's, so the poll above did not
        // reach the counter. Leaving the scope hands the counter's hook back, and the next poll
        // counts.
        EXPECT_EQ(hook.calls, 0);
    }
    util::poll();
    EXPECT_EQ(hook.calls, 1);
}

TEST(ProgressTest, TimedBarShowsElapsedAndLastBarsGoBelow) {
    std::ostringstream stream;
    Console console(stream, false, 120);
    Progress progress(console);
    Progress::TaskOptions options;
    // Work done before this display began counts towards the 40%, but gives no pace from which to
    // estimate the time left.
    options.completed = 4;
    options.timed = true;
    // Places this bar below tasks that are added after it, as "Tier" is here.
    options.last = true;
    const int whole = progress.add_task("Whole", 10, options);
    progress.add_task("Tier", 3);
    std::string bars = progress.render_bars();
    EXPECT_TRUE(bars.starts_with("⠋ Tier ")) << bars;
    EXPECT_NE(bars.find("\n⠋ Whole "), std::string::npos) << bars;
    // Nothing answered yet in this display: no estimate.
    EXPECT_TRUE(std::regex_search(bars, std::regex(" 4/10  40% elapsed 0:\\d\\d:\\d\\d\n$")))
        << bars;
    // The first step made in this display supplies a pace, so the remaining time appears. It goes
    // away again once the task is complete. The patterns accept any minutes and seconds because
    // the values depend on the clock.
    progress.advance(whole);
    bars = progress.render_bars();
    EXPECT_TRUE(std::regex_search(
        bars, std::regex(" 5/10  50% elapsed 0:\\d\\d:\\d\\d, about 0:\\d\\d:\\d\\d left\n$")))
        << bars;
    progress.set_completed(whole, 10);
    bars = progress.render_bars();
    EXPECT_TRUE(std::regex_search(bars, std::regex("10/10 100% elapsed 0:\\d\\d:\\d\\d\n$")))
        << bars;
}

TEST(ProgressTest, NoColourStillMovesOnATerminal) {
    std::ostringstream stream;
    // Here the third argument switches colour off and the width comes fourth. Cursor movement
    // depends on the terminal flag alone.
    Console console(stream, true, false, 80);
    EXPECT_TRUE(console.is_terminal());
    EXPECT_FALSE(console.has_colour());
    {
        Progress progress(console);
        progress.add_task("A", 2);
        progress.print("[red]line[/]");
    }
    const std::string text = stream.str();
    // The bars are erased, the line printed without colour, the bars redrawn.
    EXPECT_NE(text.find(std::string(ERASE_ONE_BAR) + "line\n"), std::string::npos) << text;
    // Foreground colour codes such as 31 begin with this prefix, while the sequences for moving,
    // erasing and hiding the cursor do not.
    EXPECT_EQ(text.find("\x1b[3"), std::string::npos);
    EXPECT_TRUE(text.ends_with(SHOW_CURSOR));
}

TEST(ProgressTest, TheCursorComesBackWhenTheDisplayIsDestroyed) {
    std::ostringstream stream;
    Console console(stream, true, 80);
    try {
        Progress progress(console);
        progress.add_task("A", 2);
        // Unwinding destroys the display before the handler is entered, so its destructor has to
        // restore the cursor without a call to stop().
        throw std::runtime_error("the run failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_NE(stream.str().find(HIDE_CURSOR), std::string::npos);
    EXPECT_TRUE(stream.str().ends_with(SHOW_CURSOR));
}

TEST(StatusTest, PlainConsolePrintsNothing) {
    std::ostringstream stream;
    Console console(stream, false);
    HookCounter hook;
    {
        Status status(console, "Fetching versions from Platform API...");
        // The plain spinner leaves the wait hook alone, so this poll reaches the counter.
        util::poll();
        status.update("Still fetching");
        status.refresh();
    }
    EXPECT_EQ(stream.str(), "");
    EXPECT_EQ(hook.calls, 1);
}

TEST(StatusTest, TerminalSpinnerKeepsPrintedLinesAboveAndErasesItself) {
    std::ostringstream stream;
    Console console(stream, true, 80);
    HookCounter hook;
    // The spinner line begins by clearing its own row and ends without a newline. The cursor stays
    // on that row, so returning to column one is enough to erase it, with no move upwards.
    const std::string line = "\r\x1b[2K\x1b[32m⠋\x1b[0m \x1b[1mFetching\x1b[0m";
    {
        Status status(console, "[bold]Fetching[/]");
        EXPECT_EQ(stream.str(), line);
        console.print("[green]✓ Connected[/]");
        EXPECT_EQ(stream.str(), line + "\r\x1b[2K\x1b[32m✓ Connected\x1b[0m\n" + line);
        util::poll();
        EXPECT_EQ(hook.calls, 0);
    }
    // The destructor clears the row and draws nothing more, so the following output starts on an
    // empty line.
    EXPECT_TRUE(stream.str().ends_with(line + "\r\x1b[2K"));
    util::poll();
    EXPECT_EQ(hook.calls, 1);
    console.print("next");
    EXPECT_TRUE(stream.str().ends_with("\r\x1b[2Knext\n"));
}

TEST(ProgressTest, BarWithoutCountAndWithOpenEndedTotal) {
    std::ostringstream stream;
    Console console(stream, false, 80);
    Progress progress(console);
    // The last argument leaves out the count. With an open-ended total the percentage is blank
    // too, but its four cells and the separating blank remain, which gives the five trailing
    // blanks expected below.
    const int task = progress.add_task("Downloading...", Progress::OPEN_ENDED, false);
    progress.set_completed(task, 5000);
    // the end is not known: an empty bar, no count, no percentage
    EXPECT_EQ(progress.render_bars(), "⠋ Downloading... " + repeat("─", 40) + "     \n");

    progress.set_total(task, 10000);
    // 2500 of 10000 is a quarter, so 10 of the 40 cells are filled.
    progress.set_completed(task, 2500);
    EXPECT_EQ(progress.render_bars(),
              "⠋ Downloading... " + repeat("━", 10) + repeat("─", 30) + "  25%\n");

    // a bar with a count beside it keeps its column; this one leaves it blank
    progress.add_task("Other", 4);
    EXPECT_EQ(progress.render_bars(), "⠋ Downloading... " + repeat("━", 10) + repeat("─", 30) +
                                          "      25%\n" + "⠋ Other          " + repeat("─", 40) +
                                          " 0/4   0%\n");
}

}  // namespace
}  // namespace olb::term
