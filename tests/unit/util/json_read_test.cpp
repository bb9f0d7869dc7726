/*
 * Fixes how JSON text is read into both the sorted and the ordered document type, and the exact
 * words used when it is refused. Refusals go through one helper that tries the throwing and the
 * optional-returning reader on the same text. The later tests cover repaired surrogate escapes and
 * the options for exact integers, infinities and line and column places.
 */
#include "util/json_read.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace olb::util {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::Not;

// `levels` arrays (or objects, each the value of a member "a") nested in
// one another, closed or left open.
std::string nested(std::size_t levels, bool objects, bool closed = true) {
    std::string text;
    // An object level takes 5 bytes to open and 1 to close, hence 6; an array level needs only 2.
    text.reserve(levels * 6);
    for (std::size_t i = 0; i < levels; ++i) {
        text += objects ? "{\"a\":" : "[";
    }
    text += "1";
    if (closed) {
        text.append(levels, objects ? '}' : ']');
    }
    return text;
}

constexpr std::size_t TEN_MB = 10u << 20;

// The document type cannot be deduced from the arguments, so callers name it. The comparison with
// `message` is by content, since one side is a std::string.
template <typename Json>
void expect_refused(const std::string& text, JsonReadError::Reason reason,
                    const std::string& message) {
    try {
        read_json<Json>(text);
        // Reached only when the text was accepted; the excerpt keeps a text of many megabytes out
        // of the test log.
        ADD_FAILURE() << "read: " << text.substr(0, 60);
    } catch (const JsonReadError& error) {
        EXPECT_EQ(error.reason(), reason);
        EXPECT_EQ(error.what(), message);
    }
    // The same text must give an empty optional here, not an exception.
    EXPECT_FALSE(try_read_json<Json>(text).has_value());
}

TEST(JsonRead, RefusesNestingDeeperThan128LevelsWithoutBuildingIt) {
    const std::string too_deep = "nested more than 128 levels deep";
    struct Case {
        const char* name;
        std::string text;
    };
    // The counts are divided by the bytes per level, 5 for an opened object and 2 for a closed
    // array, to give about 10 MB of text. The unclosed texts must be reported as too deep, not as
    // cut off, so the depth has to win over the missing end.
    const Case cases[] = {
        {"129 arrays", nested(129, false)},
        {"129 objects", nested(129, true)},
        {"10 MB of [", std::string(TEN_MB, '[')},
        {"10 MB of {\"a\":", nested(TEN_MB / 5, true, false)},
        {"10 MB of [ closed", nested(TEN_MB / 2, false)},
        {"deep in a member",
         R"({"questions": [{"id": 1, "content": )" + nested(50000, false) + "}]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused<json>(c.text, JsonReadError::Reason::TooDeep, too_deep);
        expect_refused<ordered_json>(c.text, JsonReadError::Reason::TooDeep, too_deep);
    }
    for (const bool objects : {false, true}) {
        // The limit is inclusive: 128 levels still read, and give the same document as the
        // library's own parser.
        const std::string deepest = nested(128, objects);
        EXPECT_EQ(read_json<json>(deepest), json::parse(deepest));
        EXPECT_EQ(read_json<ordered_json>(deepest), ordered_json::parse(deepest));
    }
}

TEST(JsonRead, RefusesOtherTextInItsOwnWords) {
    const std::string digits(400, '7');
    struct Case {
        std::string text;
        std::string message;
    };
    // Bytes are counted from 1: in `{"a": 1} x` the x is the tenth. An unexpected piece is quoted
    // up to 20 characters ("<html>" and 14 x), a number up to 40, which leaves 360 of the 400
    // digits to count. A control character is shown as an escape, so the message stays printable.
    const Case cases[] = {
        {"", "not JSON (empty)"},
        {" \n", "not JSON (empty)"},
        {"<html>", "not JSON (unexpected '<html>' at byte 1)"},
        {"<html>" + std::string(100, 'x'),
         "not JSON (unexpected '<html>" + std::string(14, 'x') + "…' at byte 1)"},
        {R"({"a": 1} x)", "not JSON (unexpected 'x' at byte 10)"},
        {R"({"a": [1, 2)", "not JSON (cut off after 11 bytes)"},
        {R"({"a": "text)", "not JSON (cut off after 11 bytes)"},
        {R"({"a": tru)", "not JSON (cut off after 9 bytes)"},
        {"[1e400]", "not JSON (number too large: '1e400')"},
        {R"({"n": )" + digits + "}",
         "not JSON (number too large: '" + std::string(40, '7') + " … (360 more characters)')"},
        {"[\"" + std::string(100, 'x') + "\x01\"]",
         R"(not JSON (unexpected '\u0001"]' at byte 103))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        expect_refused<json>(c.text, JsonReadError::Reason::NotJson, c.message);
        expect_refused<ordered_json>(c.text, JsonReadError::Reason::NotJson, c.message);
        try {
            read_json<json>(c.text);
        } catch (const std::exception& error) {
            // The library's own messages carry "json.exception"; none of that wording may reach
            // the user.
            EXPECT_THAT(error.what(), Not(HasSubstr("json.exception")));
        }
    }
}

TEST(JsonRead, ReadsLoneSurrogateEscapesAsReplacementCharacters) {
    struct Case {
        std::string text;
        std::string value;
    };
    const Case cases[] = {
        {R"("a\ud800b")", "a\uFFFDb"},
        {R"("a\udc00")", "a\uFFFD"},
        {R"("\uD800\u0041")", "\uFFFDA"},
        {R"("\ud800\ud800\udc00")", "\uFFFD\U00010000"},
        {R"("\udc00\ud83d\ude00\ud800")", "\uFFFD😀\uFFFD"},
        {R"("\\ud800 \ud800")", "\\ud800 \uFFFD"},  // an escaped backslash, then a lone half
        {R"("\" \ud800")", "\" \uFFFD"},
    };
    // Each text is read as a whole document, as an array element and as a member name, since the
    // repair must reach strings in every place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_json<json>(c.text), c.value);
        EXPECT_EQ(read_json<ordered_json>("[" + c.text + "]")[0], c.value);
        EXPECT_EQ(read_json<json>("{" + c.text + ": 1}").begin().key(), c.value);
    }
    // Proper pairs are read as the JSON reader reads them, without a second pass.
    EXPECT_EQ(read_json<json>(R"(["\ud83d\ude00"])"), json::parse(R"(["\ud83d\ude00"])"));
    // Text that stays wrong after the repair is refused as such.
    expect_refused<json>(R"(["\ud800", x])", JsonReadError::Reason::NotJson,
                         "not JSON (unexpected 'x]' at byte 12)");
}

TEST(JsonRead, ExactIntegerMemberKeepsItsDigits) {
    // Applies to members with exactly this name; "ids" below is read as usual.
    const JsonReadOptions exact{.exact_integer_member = "id"};
    const std::string digits(400, '7');
    // The first entry also holds a lone surrogate, so the repair and the exact digits have to work
    // in the same document.
    const ordered_json document = read_json<ordered_json>(
        R"({"list": [{"id": )" + digits + R"(, "t": "\ud800"}, {"id": -)" + digits +
            R"(}, {"id": 12345678901234567890123}, {"id": 18446744073709551615}, {"id": 7},)"
            R"( {"id": 1.5e30}, {"ids": 7}]})",
        exact);
    const ordered_json& list = document["list"];
    // An integer too big for 64 bits arrives as a string of its digits, with the sign if it has
    // one. Code that reads such a member must therefore accept both a string and a number.
    EXPECT_EQ(list[0]["id"], digits);
    EXPECT_EQ(list[0]["t"], "\uFFFD");
    EXPECT_EQ(list[1]["id"], "-" + digits);
    EXPECT_EQ(list[2]["id"], "12345678901234567890123");
    EXPECT_EQ(list[3]["id"], 18446744073709551615ULL);  // fits: stays a number
    EXPECT_EQ(list[4]["id"], 7);
    // A literal with a fraction or exponent is no integer, so it stays a floating-point number
    // even under the exact name.
    EXPECT_TRUE(list[5]["id"].is_number_float());
    EXPECT_EQ(list[6]["ids"], 7);
    // Other members, and every member without the option, refuse such a number.
    expect_refused<ordered_json>(
        R"({"id": )" + digits + "}", JsonReadError::Reason::NotJson,
        "not JSON (number too large: '" + std::string(40, '7') + " … (360 more characters)')");
    // The option is set, but for "id", so "n" is still refused.
    EXPECT_THROW(read_json<json>(R"({"n": )" + digits + "}", exact), JsonReadError);
}

// With the option, a number a double cannot hold is a value (an infinity of
// its sign) wherever it stands; the rest of the document reads as ever.
TEST(JsonRead, OutOfRangeNumbersCanReadAsInfinities) {
    // Both number options are on, so the document below shows which one wins: the same 400 digits
    // stay text under "id" and become an infinity under "e".
    const JsonReadOptions lenient{
        .exact_integer_member = "id", .out_of_range_as_infinity = true, .lines_and_columns = false};
    const double infinity = std::numeric_limits<double>::infinity();
    const std::string digits(400, '7');
    const ordered_json document =
        read_json<ordered_json>(R"({"a": 1e309, "b": [-1E+999, 2, 3.5], "c": "\ud800", "id": )" +
                                    digits + R"(, "d": 1e-400, "e": )" + digits + "}",
                                lenient);
    EXPECT_EQ(document["a"], infinity);
    EXPECT_EQ(document["b"], ordered_json::array({-infinity, 2, 3.5}));
    EXPECT_EQ(document["c"], "\uFFFD");
    EXPECT_EQ(document["id"], digits);  // the exact member keeps its digits
    // Too small is not out of range in this sense: 1e-400 reads as zero, not as an infinity.
    EXPECT_EQ(document["d"], 0.0);
    EXPECT_EQ(document["e"], infinity);
    // Without the option such a number is no JSON; a literal that is no
    // number stays refused with it.
    expect_refused<json>("[1e309]", JsonReadError::Reason::NotJson,
                         "not JSON (number too large: '1e309')");
    // The valid 1e309 in front must not let the malformed 1e999e5 through.
    EXPECT_THROW(read_json<json>("[1e309, 1e999e5]", lenient), JsonReadError);
    EXPECT_THROW(read_json<json>("[1e309 x]", lenient), JsonReadError);
}

TEST(JsonRead, PlacesCanBeNamedByLineAndColumn) {
    const JsonReadOptions lines{
        .exact_integer_member = {}, .out_of_range_as_infinity = true, .lines_and_columns = true};
    struct Case {
        std::string text;
        std::string message;
    };
    // Columns start at 1 and count code points: the x after "é" is at column 10, though it is the
    // eleventh byte of its line. A cut-off text is placed one past its last character, so a line
    // of 10 characters gives column 11.
    const Case cases[] = {
        {"{\n  \"a\": 1,\n}", "not JSON (unexpected '}' at line 3, column 1)"},
        {"{\n  \"é\": 1 x}", "not JSON (unexpected 'x}' at line 2, column 10)"},
        // A number read as an infinity leaves the places after it as they were.
        {"{\"n\": 1e999, ]", "not JSON (unexpected ']' at line 1, column 14)"},
        {"{\n  \"a\": [1,", "not JSON (cut off at line 2, column 11)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            read_json<ordered_json>(c.text, lines);
            ADD_FAILURE() << "read";
        } catch (const JsonReadError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace olb::util
