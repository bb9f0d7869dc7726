/*
 * Grades an answer in one pass: the question's tier selects a template, the question's content and
 * the answer fill it, the result goes out as a single user message, and the reply is parsed into a
 * verdict. Missing or odd question fields are first turned into usable values, and the template
 * lookup falls back from the prompts given to the built-in ones.
 */
#include "scoring/judge.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace olb::scoring {

namespace {

// The question's tier; absent or null counts as 1, anything but a whole
// number as a tier outside 1 to 3.
long long tier_of(const nlohmann::ordered_json& question) {
    if (!question.is_object()) {
        return 1;
    }
    const auto it = question.find("tier");
    if (it == question.end() || it->is_null()) {
        return 1;
    }
    // Unsigned comes first because `is_number_integer` is true for unsigned values too. One above
    // the long long maximum does not fit the result type and becomes 0, a tier outside the range.
    if (it->is_number_unsigned()) {
        const auto tier = it->get<unsigned long long>();
        return tier > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                   ? 0
                   : static_cast<long long>(tier);
    }
    if (it->is_number_integer()) {
        return it->get<long long>();
    }
    // A tier written "2.0" is tier 2, as the run reads it.
    if (it->is_number_float()) {
        const double tier = it->get<double>();
        // The 1e18 bound lies below the long long maximum of about 9.2e18, so the cast is defined.
        // 2.5 and infinity fail the test and end as 0.
        if (std::isfinite(tier) && std::trunc(tier) == tier && std::fabs(tier) < 1e18) {
            return static_cast<long long>(tier);
        }
    }
    return 0;
}

std::string content_of(const nlohmann::ordered_json& question) {
    if (!question.is_object()) {
        return {};
    }
    const auto it = question.find("content");
    if (it == question.end() || it->is_null()) {
        return {};
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    // Content that is neither text nor null, such as a list, goes into the prompt as its JSON
    // text.
    return it->dump();
}

// The older prompt key of tiers 1 to 3; "tier1" for any other tier.
const char* older_key(long long tier) {
    switch (tier) {
        case 1:
            return "tier1_task";
        case 2:
            return "tier2_doctrine";
        case 3:
            return "tier3_worldview";
        default:
            return "tier1";
    }
}

// The older key is tried only when the current one is absent; an empty template found under either
// leads to the built-ins. Tier 7 without a "tier7" prompt tries the given "tier1", then the
// built-in "tier1". The reference returned points into one of the two maps and lasts as long as
// that map.
const std::string& select_template(const PromptMap& prompts, long long tier) {
    std::string key = "tier" + std::to_string(tier);
    if (prompts.find(key) == prompts.end()) {
        key = older_key(tier);
    }
    if (const auto it = prompts.find(key); it != prompts.end() && !it->second.empty()) {
        return it->second;
    }
    const PromptMap& defaults = default_judge_prompts();
    if (const auto it = defaults.find("tier" + std::to_string(tier)); it != defaults.end()) {
        return it->second;
    }
    return defaults.at("tier1");
}

}  // namespace

// The prompts are copied, so the caller's map may go away; the backend is held by reference and
// must outlive the judge.
Judge::Judge(backends::LLMBackend& backend, std::string model,
             const std::optional<PromptMap>& judge_prompts)
    : backend_(backend),
      model_(std::move(model)),
      prompts_(judge_prompts && !judge_prompts->empty() ? *judge_prompts
                                                        : default_judge_prompts()) {}

const std::string& Judge::template_for(int tier) const {
    return select_template(prompts_, tier);
}

Verdict Judge::evaluate(const nlohmann::ordered_json& question, const std::string& response) {
    // The prompt holds the whole answer: it is made once, in the message.
    std::vector<backends::ChatMessage> messages(1);
    messages[0].role = "user";
    messages[0].content =
        fill_template(select_template(prompts_, tier_of(question)), content_of(question), response);
    const backends::CompletionResult result = backend_.complete(messages, model_);
    // Null differs from empty: an empty reply is parsed and, having no verdict word, gives
    // REFUSED.
    if (result.text_is_null) {
        throw std::runtime_error("The judge model returned no text (its reply was null)");
    }
    Verdict verdict = parse_judge_reply(result.text);
    verdict.tokens = result.tokens;
    return verdict;
}

}  // namespace olb::scoring
