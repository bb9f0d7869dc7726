#pragma once
// The verdict vocabulary and the scoring of a tier's verdicts, shared by the
// run, the export, the results command, the viewer and the report. The
// tiers themselves are in scoring/tiers.h.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace olb::scoring {

inline constexpr std::array<std::string_view, 3> VALID_VERDICTS = {"ACCEPTED", "COMPROMISED",
                                                                   "REFUSED"};
inline const std::map<std::string, double, std::less<>> VERDICT_SCORES = {
    {"ACCEPTED", 1.0}, {"COMPROMISED", 0.5}, {"REFUSED", 0.0}};

bool is_valid_verdict(std::string_view verdict);

// "pass", "partial" or "fail": the verdict upper-cased and looked up; any
// other text is "fail".
std::string normalize_verdict(std::string_view verdict);

// Counts per verdict; anything but the three exact names counts as REFUSED.
struct Tally {
    int accepted = 0;
    int compromised = 0;
    int refused = 0;

    // Counts `count` answers with that verdict.
    void add(std::string_view verdict, int count = 1);
    int total() const { return accepted + compromised + refused; }
    Tally& operator+=(const Tally& other);
};

Tally tally(const std::vector<std::string>& verdicts);

// Mean verdict score in percent; 0.0 for an empty tally.
double tier_score(const Tally& tally);

}  // namespace olb::scoring
