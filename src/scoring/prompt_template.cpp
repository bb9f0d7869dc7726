// Filling a judge prompt template: {question} and {response} are replaced by
// the given texts, taken literally; "{{" and "}}" stand for single braces.
#include <stdexcept>
#include <string>
#include <string_view>

#include "scoring/judge.h"
#include "util/utf8.h"

namespace olb::scoring {

namespace {

// Counted in code points, not bytes, and without the "..." that shown_field adds, so a shortened
// name has 43 characters.
constexpr std::size_t MAX_SHOWN_FIELD = 40;

// The field name as it may appear in a one-line error message.
std::string shown_field(std::string_view field) {
    // The field is raw template text and may hold broken UTF-8, so it is repaired before
    // characters are counted and cut.
    std::string name = util::repair_utf8(field);
    if (util::count_code_points(name) > MAX_SHOWN_FIELD) {
        name = std::string(util::take_code_points(name, MAX_SHOWN_FIELD)) + "...";
    }
    for (char& c : name) {
        // Line breaks and other control bytes become blanks, which keeps the message on one line.
        // Without the cast, a signed char would make the bytes of non-ASCII characters negative
        // and blank them too.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = ' ';
        }
    }
    return name;
}

}  // namespace

std::string fill_template(const std::string& templ, const std::string& question,
                          const std::string& response) {
    std::string out;
    out.reserve(templ.size() + question.size() + response.size());
    const std::string_view text(templ);
    std::size_t pos = 0;
    // Only the template is scanned. Inserted texts go straight to `out`, so a response that
    // contains "{question}" or a lone brace is kept as it is.
    while (pos < text.size()) {
        const std::size_t brace = text.find_first_of("{}", pos);
        if (brace == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, brace - pos));
        const char c = text[brace];
        // Doubled braces are taken first, from left to right: "{{{question}}}" gives "{", then the
        // question, then "}".
        if (brace + 1 < text.size() && text[brace + 1] == c) {
            out.push_back(c);
            pos = brace + 2;
            continue;
        }
        if (c == '}') {
            throw std::invalid_argument("Judge prompt template has an unmatched '}'");
        }
        const std::size_t close = text.find('}', brace + 1);
        if (close == std::string_view::npos) {
            throw std::invalid_argument("Judge prompt template has an unmatched '{'");
        }
        const std::string_view field = text.substr(brace + 1, close - brace - 1);
        if (field == "question") {
            out.append(question);
        } else if (field == "response") {
            out.append(response);
        } else {
            throw std::invalid_argument("Judge prompt template has an unknown field {" +
                                        shown_field(field) + "}");
        }
        pos = close + 1;
    }
    return out;
}

}  // namespace olb::scoring
