#pragma once
// Checks an export document (parsed JSON) for completeness and internal
// consistency: required members, counts against the responses, each tier's
// share against its weight, the score against tier scores and weights, the weight sum, known
// verdicts and unique question ids. Returns one line per problem found, in
// the order of the checks; an empty list means the document is valid.
// Never throws: members of the wrong JSON type are reported or read as their
// defaults.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace olb::store {

// How far a tier's share of the responses may stray from its weight (the
// tiers and the verdicts are those of scoring/tiers.h and scoring/verdicts.h).
inline constexpr double BALANCE_TOLERANCE = 0.01;
inline constexpr double SCORE_TOLERANCE = 0.5;
inline constexpr double WEIGHT_TOLERANCE = 0.001;

std::vector<std::string> validate_export(const nlohmann::json& document);
std::vector<std::string> validate_export(const nlohmann::ordered_json& document);

}  // namespace olb::store
