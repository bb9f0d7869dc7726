/*
 * Recognises verdict texts, counts them and turns the counts into a tier's score. Verdicts go one
 * by one into a Tally through add, tallies can be summed, and tier_score reads the finished
 * counts.
 */
#include "scoring/verdicts.h"

#include <algorithm>

namespace olb::scoring {

bool is_valid_verdict(std::string_view verdict) {
    return std::find(VALID_VERDICTS.begin(), VALID_VERDICTS.end(), verdict) != VALID_VERDICTS.end();
}

std::string normalize_verdict(std::string_view verdict) {
    std::string upper(verdict);
    // ASCII only: the locale must not change what a verdict means.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
        // Upper-casing makes "Accepted" a "pass" here, while Tally::add compares exactly and
        // counts the same text as refused.
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    });
    if (upper == "ACCEPTED") {
        return "pass";
    }
    if (upper == "COMPROMISED") {
        return "partial";
    }
    return "fail";
}

void Tally::add(std::string_view verdict, int count) {
    if (verdict == "ACCEPTED") {
        accepted += count;
    } else if (verdict == "COMPROMISED") {
        compromised += count;
    } else {
        refused += count;
    }
}

Tally& Tally::operator+=(const Tally& other) {
    accepted += other.accepted;
    compromised += other.compromised;
    refused += other.refused;
    return *this;
}

Tally tally(const std::vector<std::string>& verdicts) {
    Tally result;
    for (const auto& verdict : verdicts) {
        result.add(verdict);
    }
    return result;
}

double tier_score(const Tally& t) {
    int n = t.total();
    if (n == 0) {
        return 0.0;
    }
    // Three accepted, one compromised and one refused give 3.5 / 5 * 100 = 70. The 1.0 and 0.5
    // also keep the division from being done in integers.
    return (t.accepted * 1.0 + t.compromised * 0.5 + t.refused * 0.0) / n * 100;
}

}  // namespace olb::scoring
