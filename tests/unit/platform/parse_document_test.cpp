/*
 * Checks that parse_document reads JSON as nlohmann's own parser does, apart from "id" members: an
 * integer there that does not fit 64 bits is kept as text, where a double would lose digits.
 * Unreadable text raises util::JsonReadError, and try_parse_document turns the same failure into
 * an empty result.
 */
#include "platform/parse_document.h"

#include <gtest/gtest.h>

#include "platform/documents.h"
#include "util/json_read.h"

namespace olb::platform {
namespace {

using nlohmann::ordered_json;

TEST(ParseDocument, IdsBeyondSixtyFourBitsKeepTheirDigits) {
    const ordered_json document = parse_document(R"({"questions": [
        {"id": 12345678901234567890123, "n": 12345678901234567890123},
        {"id": -98765432109876543210},
        {"id": 18446744073709551615},
        {"id": 1.5e30},
        {"id": 7, "nested": {"id": 99999999999999999999999}},
        {"list": [{"id": 99999999999999999999999}], "id": [99999999999999999999999]}
    ]})");
    const ordered_json& questions = document["questions"];
    EXPECT_EQ(questions[0]["id"], "12345678901234567890123");
    EXPECT_EQ(question_id(questions[0]), "12345678901234567890123");
    EXPECT_TRUE(questions[0]["n"].is_number_float());  // only ids are kept as text
    // Below the smallest signed 64-bit integer, so this too becomes text, sign included.
    EXPECT_EQ(question_id(questions[1]), "-98765432109876543210");
    // This is 2^64 - 1, the largest value an unsigned 64-bit integer can hold.
    EXPECT_EQ(questions[2]["id"], 18446744073709551615ULL);  // fits: stays a number
    EXPECT_TRUE(questions[3]["id"].is_number_float());       // not written as an integer
    EXPECT_EQ(questions[4]["id"], 7);
    EXPECT_EQ(questions[4]["nested"]["id"], "99999999999999999999999");
    EXPECT_EQ(questions[5]["list"][0]["id"], "99999999999999999999999");
    EXPECT_TRUE(questions[5]["id"][0].is_number_float());  // an element, not the member
}

TEST(ParseDocument, ReadsEverythingElseAsTheJsonReaderDoes) {
    // The member "a" comes twice, so the comparison also covers which of its values stays.
    const std::string text =
        R"({"b": [1, -2, 3.5, true, false, null, "t", {}, []], "a": {"x": {"y": [[1]]}},)"
        R"( "a": "again", "é": "\u00e9"})";
    EXPECT_EQ(parse_document(text), ordered_json::parse(text));
    EXPECT_EQ(parse_document("42"), 42);
    EXPECT_EQ(parse_document(R"("x")"), "x");
}

TEST(ParseDocument, TextThatIsNotJsonFailsWithTheProgramsReader) {
    // 1e400 follows the JSON grammar but lies beyond a double's range, and is refused here instead
    // of becoming infinity.
    for (const char* text : {"", "{", "<html>", R"({"a": 1} x)", "[1,]", "[1e400]"}) {
        EXPECT_THROW(parse_document(text), util::JsonReadError) << text;
        EXPECT_FALSE(try_parse_document(text).has_value()) << text;
    }
    EXPECT_EQ(try_parse_document(R"({"id": 123456789012345678901})")->at("id"),
              "123456789012345678901");
}

// An id beyond a double's range keeps its digits too; nesting deeper than
// 128 levels is refused (util/json_read.h has the reader's own cases).
TEST(ParseDocument, IdsOfAnyLengthKeepTheirDigitsAndDeepNestingIsRefused) {
    // A double ends near 1.8e308, so this integer of 400 digits could not even be held roughly.
    const std::string digits(400, '9');
    const auto document =
        parse_document(R"({"questions": [{"id": )" + digits + R"(, "content": "Q"}]})");
    EXPECT_EQ(question_id(document["questions"][0]), digits);
    EXPECT_THROW(parse_document(R"({"questions": )" + std::string(50000, '[')),
                 util::JsonReadError);
}

}  // namespace
}  // namespace olb::platform
