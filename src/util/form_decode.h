#pragma once
// Decoding of form-encoded text (query strings): "+" is a space and "%XX"
// a byte; a "%" without two hex digits after it stays as it is. The result
// is raw bytes and may be invalid UTF-8. Throws nothing.
#include <string>
#include <string_view>

namespace olb::util {

std::string form_decode(std::string_view text);

}  // namespace olb::util
