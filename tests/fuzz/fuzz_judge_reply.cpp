// Any judge reply: parsing never fails, the verdict is one of the three and
// the reasoning is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "scoring/judge.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using olb::fuzz::require;
    const std::string reply(olb::fuzz::as_text(data, size));
    const olb::scoring::Verdict verdict = olb::scoring::parse_judge_reply(reply);
    require(verdict.verdict == "ACCEPTED" || verdict.verdict == "COMPROMISED" ||
                verdict.verdict == "REFUSED",
            "the verdict is ACCEPTED, COMPROMISED or REFUSED");
    require(olb::util::is_valid_utf8(verdict.reasoning), "the reasoning is valid UTF-8");
    return 0;
}
