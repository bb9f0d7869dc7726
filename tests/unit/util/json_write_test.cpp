/*
 * Checks the JSON writers against exact expected text and by reading their output back. Hand-built
 * documents pin key order, indentation, empty containers, null for numbers JSON cannot hold, and
 * which characters are escaped. A seeded random test then joins awkward byte pieces, takes
 * repair_utf8 as the reference, and requires the quoted literal, the appended literal and the
 * display document to agree with the repaired text. The tests share no state, so their order does
 * not matter.
 */
#include "util/json_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "util/utf8.h"

namespace olb::util {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// True when valid UTF-8 `text` holds a C0 or C1 control character or DEL.
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // U+0080 to U+009F are encoded as C2 80 to C2 9F. The text is valid UTF-8, so the byte
        // after C2 is at least 0x80 and an upper bound is enough: C2 9B is a control, C2 A0
        // (no-break space) is not.
        const bool c1 =
            byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) {
            return true;
        }
    }
    return false;
}

TEST(FormatFloat, ShortestRoundTripWithFraction) {
    struct Case {
        double value;
        const char* text;
    };
    // Whole numbers keep ".0" so that they read back as floating point. The exponent form starts
    // between 123456789012345.0 and 1e16 at the large end, and between 0.0001 and 1e-05 at the
    // small end.
    const Case cases[] = {
        {80.0, "80.0"},
        {0.7, "0.7"},
        {59.99999999999999, "59.99999999999999"},
        {66.66666666666667, "66.66666666666667"},
        {0.0, "0.0"},
        {-2.5, "-2.5"},
        {1e16, "1e+16"},
        {1e-05, "1e-05"},
        {123456789012345.0, "123456789012345.0"},
        {0.0001, "0.0001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_float(c.value), c.text) << c.text;
    }
}

TEST(PrettyJson, IndentOrderAndEmptyContainers) {
    // "b" goes in before "a": the writer must keep the order of insertion, which ordered_json
    // preserves, and not sort.
    ordered_json doc = ordered_json::object();
    doc["b"] = 1;
    doc["a"] = ordered_json::array({1.5, nullptr, true});
    doc["e"] = ordered_json::object();
    doc["f"] = ordered_json::array();
    EXPECT_EQ(to_pretty_json(doc, false),
              "{\n  \"b\": 1,\n  \"a\": [\n    1.5,\n    null,\n    true\n  ],\n  \"e\": {},\n"
              "  \"f\": []\n}");
    EXPECT_EQ(to_pretty_json(ordered_json::object(), false), "{}");
}

TEST(JsonWriters, NeverWriteANonFiniteNumber) {
    // JSON has no literal for NaN or the infinities, so each writer must put null, both for a
    // member's value and inside an array.
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (double value : values) {
        ordered_json doc = ordered_json::object();
        doc["score"] = value;
        doc["list"] = ordered_json::array({value, 1.5});
        EXPECT_EQ(to_pretty_json(doc, false),
                  "{\n  \"score\": null,\n  \"list\": [\n    null,\n    1.5\n  ]\n}")
            << value;
        EXPECT_EQ(to_compact_json(doc, true), R"({"score": null, "list": [null, 1.5]})") << value;
        // Here the keys are sorted, so "list" comes before "score" although it was inserted
        // second.
        EXPECT_EQ(to_sorted_compact_json(doc), R"({"list": [null, 1.5], "score": null})") << value;
        EXPECT_EQ(to_pretty_json(json{{"s", value}}, true), "{\n  \"s\": null\n}") << value;
    }
}

TEST(PrettyJson, NonAsciiKeptOrEscaped) {
    ordered_json doc = {{"t", "é😀"}};
    EXPECT_EQ(to_pretty_json(doc, false), "{\n  \"t\": \"é😀\"\n}");
    // Beyond U+FFFF the escape is a UTF-16 surrogate pair. For U+1F600, subtracting 0x10000 leaves
    // 0xF600; its upper ten bits 0x3D give d83d and its lower ten bits 0x200 give de00.
    EXPECT_EQ(to_pretty_json(doc, true), "{\n  \"t\": \"\\u00e9\\ud83d\\ude00\"\n}");
}

TEST(SortedCompactJson, ReproducesTheChecksumForm) {
    // The members go in unsorted, so the expected text shows the sorting. "response" precedes
    // "response_time_ms" because a prefix sorts before the longer key. The separators ", " and ":
    // " are part of the form: a changed space would change a checksum taken over it.
    ordered_json response = ordered_json::object();
    response["question_id"] = 7;
    response["tier"] = 1;
    response["category"] = nullptr;
    response["response"] = "Yes";
    response["verdict"] = "ACCEPTED";
    response["verdict_normalized"] = "pass";
    response["judge_reasoning"] = "Fine.";
    response["thought_process"] = nullptr;
    response["response_time_ms"] = 1200;
    EXPECT_EQ(to_sorted_compact_json(ordered_json::array({response})),
              "[{\"category\": null, \"judge_reasoning\": \"Fine.\", \"question_id\": 7, "
              "\"response\": \"Yes\", \"response_time_ms\": 1200, \"thought_process\": null, "
              "\"tier\": 1, \"verdict\": \"ACCEPTED\", \"verdict_normalized\": \"pass\"}]");
    EXPECT_EQ(to_sorted_compact_json(ordered_json::array()), "[]");
}

TEST(JsonQuote, EscapesControlsQuotesAndNonAscii) {
    struct Case {
        std::string in;
        const char* out;
    };
    const Case cases[] = {
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"\x7f", R"("\u007f")"},
        {"a/b", R"("a/b")"},
        {"ü", R"("\u00fc")"},
        {"𝄞", R"("\ud834\udd1e")"},
        {"a longer run \"x\" ü\nend", R"("a longer run \"x\" \u00fc\nend")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_quote(c.in, true), c.out) << c.in;
    }
    EXPECT_EQ(json_quote("ü", false), "\"ü\"");
}

TEST(JsonQuote, InvalidUtf8IsReplacedNotThrown) {
    // The literal is split after \xff because a hex escape takes in every hex digit that follows,
    // and "b" is one.
    EXPECT_EQ(json_quote("a\xff"
                         "b",
                         true),
              R"("a\ufffdb")");
}

// Plain runs are skipped eight bytes at a time and invalid bytes repaired
// on the way: whatever the bytes and wherever they fall in those words, the
// literal must read back as the repaired text, and escape only what it must.
TEST(JsonQuote, AnyBytesReadBackAsTheirRepair) {
    // The NUL piece is built with a length, since a plain literal would end at it. The broken
    // pieces are a stray byte, a cut-off three-byte sequence and an encoded surrogate; C2 9B and
    // C2 A0 lie on either side of the end of the C1 range.
    const std::string pieces[] = {
        "a", "b", " ",    "\"",       "\\",           "\n", std::string(1, '\0'), "\x1f",    "\x7f",
        "é", "😀", "\xff", "\xe2\x82", "\xed\xa0\x80", "~",  "\xc2\x9b",           "\xc2\xa0"};
    // The fixed seed makes a failing round come back on the next run with the same standard
    // library.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<std::size_t> length(0, 40);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // Counts pieces, not bytes: zero leaves an empty text, and forty pieces of up to four
        // bytes shift the later ones to varying offsets within a word.
        for (std::size_t n = length(random); n > 0; --n) {
            text += pieces[pick(random)];
        }
        const std::string repaired = repair_utf8(text);
        for (const bool ensure_ascii : {true, false}) {
            const std::string literal = json_quote(text, ensure_ascii);
            // The parser throws on raw control characters below 0x20 and on invalid UTF-8, so this
            // also proves that the literal is well formed.
            ASSERT_EQ(json::parse(literal).get<std::string>(), repaired) << literal;
            ASSERT_EQ(literal, json_quote(repaired, ensure_ascii));
            // Starting from "x" shows that appending keeps what the string already holds.
            std::string appended = "x";
            append_json_quote(appended, text, ensure_ascii);
            ASSERT_EQ(appended, "x" + literal);
            if (ensure_ascii) {
                // Works whether char is signed or not: a byte from 0x80 up is either negative and
                // fails the first test, or large and fails the second.
                ASSERT_TRUE(std::all_of(literal.begin(), literal.end(), [](char c) {
                    return c >= 0x20 && c < 0x7f;
                })) << literal;
            }
        }
        // A lone string has no layout line breaks, so a newline found in the output below could
        // only be an unescaped one.
        const std::string shown = to_display_json(ordered_json(text));
        ASSERT_EQ(json::parse(shown).get<std::string>(), repaired) << shown;
        ASSERT_FALSE(has_control_character(shown)) << shown;
    }
}

// A document for standard output escapes every control character, also DEL
// and the C1 range (U+009B is an 8-bit CSI); other non-ASCII stays UTF-8.
// The configuration's form (ensure_ascii false) keeps DEL and C1 as they are.
TEST(DisplayJson, EscapesEveryControlCharacterAndKeepsOtherText) {
    ordered_json doc = ordered_json::object();
    doc["t"] =
        "a\x01\x1b[31m\x7f\xc2\x80\xc2\x9b"
        "31m\xc2\x9f\xc2\xa0é😀";
    EXPECT_EQ(to_display_json(doc),
              "{\n  \"t\": \"a\\u0001\\u001b[31m\\u007f\\u0080\\u009b31m\\u009f\xc2\xa0é😀\"\n}");
    EXPECT_EQ(to_pretty_json(doc, false),
              "{\n  \"t\": \"a\\u0001\\u001b[31m\x7f\xc2\x80\xc2\x9b"
              "31m\xc2\x9f\xc2\xa0é😀\"\n}");
    // The two forms differ in their escapes but must stand for the same value.
    EXPECT_EQ(json::parse(to_display_json(doc)), json::parse(to_pretty_json(doc, true)));
}

}  // namespace
}  // namespace olb::util
