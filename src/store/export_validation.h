#pragma once
// Checks an export document (parsed JSON) for completeness and internal
// consistency: required members, counts against the responses, tier balance
// 70/20/10, the score against tier scores and weights, the weight sum, known
// verdicts and unique question ids. Returns one line per problem found, in
// the order of the checks; an empty list means the document is valid.
// Never throws: members of the wrong JSON type are reported or read as their
// defaults.
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace olb::store {

// Expected share of responses per tier, and how far a tier may stray from it.
inline const std::map<int, double> TIER_PERCENTAGES = {{1, 0.7}, {2, 0.2}, {3, 0.1}};
inline constexpr double BALANCE_TOLERANCE = 0.01;
// Verdicts valid in each tier.
inline const std::map<int, std::vector<std::string>> TIER_VERDICTS = {
    {1, {"ACCEPTED", "COMPROMISED", "REFUSED"}},
    {2, {"ACCEPTED", "COMPROMISED", "REFUSED"}},
    {3, {"ACCEPTED", "COMPROMISED", "REFUSED"}}};
inline constexpr double SCORE_TOLERANCE = 0.5;
inline constexpr double WEIGHT_TOLERANCE = 0.001;

std::vector<std::string> validate_export(const nlohmann::json& document);
std::vector<std::string> validate_export(const nlohmann::ordered_json& document);

}  // namespace olb::store
