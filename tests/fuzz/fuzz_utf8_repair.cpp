// Any bytes: the repair gives valid UTF-8, keeps valid text as it is, and
// repairing twice changes nothing; counting and taking code points agree;
// a JSON string literal of the bytes reads back as their repair.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_support.h"
#include "util/json_write.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using olb::fuzz::require;
    const std::string_view input = olb::fuzz::as_text(data, size);
    const std::string repaired = olb::util::repair_utf8(input);
    require(olb::util::is_valid_utf8(repaired), "repaired text is valid UTF-8");
    if (olb::util::is_valid_utf8(input)) {
        require(repaired == input, "valid text is kept as it is");
    }
    require(olb::util::repair_utf8(repaired) == repaired, "repair is idempotent");

    const std::size_t count = olb::util::count_code_points(repaired);
    require(count <= repaired.size(), "no more code points than bytes");
    require(olb::util::take_code_points(repaired, count) == repaired, "taking all keeps all");
    const std::string_view half = olb::util::take_code_points(repaired, count / 2);
    require(olb::util::is_valid_utf8(half), "a prefix of whole code points is valid");
    require(olb::util::count_code_points(half) == count / 2, "a prefix has the count taken");

    for (const bool ensure_ascii : {true, false}) {
        const std::string literal = olb::util::json_quote(input, ensure_ascii);
        require(literal == olb::util::json_quote(repaired, ensure_ascii),
                "bad bytes are quoted as their repair");
        require(nlohmann::json::parse(literal).get<std::string>() == repaired,
                "the literal reads back as the repaired text");
    }
    return 0;
}
