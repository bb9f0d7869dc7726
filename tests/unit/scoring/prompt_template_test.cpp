/*
 * Checks fill_template on its own: what it inserts for {question} and {response}, and which
 * templates it rejects. One table pairs inputs with exact results, a second lists templates that
 * must raise invalid_argument, and a last test looks at the wording of that error.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "scoring/judge.h"

namespace olb::scoring {
namespace {

struct FillCase {
    const char* name;
    std::string templ;
    std::string question;
    std::string response;
    std::string expected;
};

class FillTemplate : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillTemplate, InsertsLiterally) {
    const FillCase& c = GetParam();
    EXPECT_EQ(fill_template(c.templ, c.question, c.response), c.expected);
}

// Doubled braces collapse only in the template, never in inserted text. "{{{question}}}" reads
// left to right as "{{", "{question}", "}}" and gives "{q}".
INSTANTIATE_TEST_SUITE_P(
    Cases, FillTemplate,
    ::testing::Values(
        FillCase{"plain", "Q: {question}\nA: {response}", "why?", "because", "Q: why?\nA: because"},
        FillCase{"no_fields", "nothing to fill", "q", "r", "nothing to fill"},
        FillCase{"empty_template", "", "q", "r", ""},
        FillCase{"repeated_fields", "{question}{question}/{response}", "a", "b", "aa/b"},
        FillCase{"doubled_braces", "{{x}} {{{question}}} }}{{", "q", "r", "{x} {q} }{"},
        FillCase{"doubled_braces_around_field_name", "{{question}}", "q", "r", "{question}"},
        FillCase{"answer_naming_a_field", "[{response}] [{question}]", "Q",
                 "I say {question} and {response}", "[I say {question} and {response}] [Q]"},
        FillCase{"answer_with_braces", "{response}", "q", "{{ }} { } {0} {foo",
                 "{{ }} { } {0} {foo"},
        FillCase{"question_with_braces", "{question}|{response}", "}{", "{{", "}{|{{"},
        FillCase{"non_ascii", "\u00bb{question}\u00ab", "\u65e5\u672c", "",
                 "\u00bb\u65e5\u672c\u00ab"}),
    [](const auto& info) { return std::string(info.param.name); });

class BadTemplate : public ::testing::TestWithParam<std::string> {};

TEST_P(BadTemplate, FailsToFill) {
    EXPECT_THROW(fill_template(GetParam(), "q", "r"), std::invalid_argument);
}

// Only the two exact field names are accepted, without spaces, conversions or format specs, and a
// single brace must be doubled. In "{{question}" the opening pair is a literal brace, which leaves
// the final "}" alone. In the last entry one brace closes the field and an odd number remains.
INSTANTIATE_TEST_SUITE_P(Cases, BadTemplate,
                         ::testing::Values("{answer}", "{}", "{0}", "{question!r}",
                                           "{question:>10}", "{ question}", "{QUESTION}",
                                           "open { brace", "close } brace", "{question",
                                           "trailing {", "trailing }", "}{question}", "{{question}",
                                           "{question}}}}}}"));

// The newline in the field name shows up as a space, and the 200 extra characters are cut so that
// the message stays under 120.
TEST(FillTemplateErrors, NameTheProblemOnOneLine) {
    try {
        fill_template(std::string("{bad\nfield") + std::string(200, 'x') + "}", "q", "r");
        FAIL() << "expected an error";
    } catch (const std::invalid_argument& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("unknown field {bad field"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);
        EXPECT_LT(message.size(), 120u);
    }
}

}  // namespace
}  // namespace olb::scoring
