// Any export document, read by the program's JSON reader in member order
// and in sorted form: the validator never throws and every finding is a
// line of valid text.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "store/export_validation.h"
#include "util/json_read.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using olb::fuzz::require;
    const std::string text = olb::util::repair_utf8(olb::fuzz::as_text(data, size));
    const auto ordered = olb::util::try_read_json<nlohmann::ordered_json>(text);
    if (!ordered) {
        return 0;
    }
    const auto ordered_problems = olb::store::validate_export(*ordered);
    const auto sorted = olb::util::try_read_json<nlohmann::json>(text);
    require(sorted.has_value(), "both forms parse");
    for (const auto& problems : {ordered_problems, olb::store::validate_export(*sorted)}) {
        for (const auto& problem : problems) {
            require(!problem.empty() && olb::util::is_valid_utf8(problem),
                    "a finding is a line of valid text");
        }
    }
    return 0;
}
