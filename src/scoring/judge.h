#pragma once
// Judge: grades one answer. Fills the tier's prompt template with the
// question and the answer, asks the judge model once through its backend,
// and reads "VERDICT:" and "REASONING:" out of the reply.
// `evaluate` throws std::invalid_argument for a template that cannot be
// filled, std::runtime_error for a reply whose text is null, and passes on
// every error of the backend call.
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "backends/llm_backend.h"

namespace olb::scoring {

struct Verdict {
    std::string verdict;  // ACCEPTED, COMPROMISED or REFUSED
    std::string reasoning;
    backends::TokenCounts tokens{};  // what the judge's service counted for the call
};

using PromptMap = std::map<std::string, std::string>;

// The built-in templates under "tier1", "tier2", "tier3".
const PromptMap& default_judge_prompts();

class Judge {
  public:
    // An absent or empty map gives the built-in templates. The backend is
    // owned (and closed) by the caller.
    Judge(backends::LLMBackend& backend, std::string model,
          const std::optional<PromptMap>& judge_prompts = std::nullopt);

    Verdict evaluate(const nlohmann::ordered_json& question, const std::string& response);

    // The template chosen for a tier (older keys and built-ins applied).
    // `evaluate` reads the tier from the question's `tier` member: absent or
    // null counts as 1, a value that is no whole number as a tier outside
    // 1 to 3.
    const std::string& template_for(int tier) const;

  private:
    backends::LLMBackend& backend_;
    std::string model_;
    PromptMap prompts_;
};

// Fills `{question}` and `{response}` literally and turns "{{"/"}}" into
// single braces; throws std::invalid_argument for any other field or an
// unmatched brace.
std::string fill_template(const std::string& templ, const std::string& question,
                          const std::string& response);

// Reads the verdict and reasoning from a judge reply; pure. Takes any text:
// bytes that are not UTF-8 are replaced by U+FFFD first (the reasoning then
// holds the repaired text).
Verdict parse_judge_reply(const std::string& reply);

}  // namespace olb::scoring
