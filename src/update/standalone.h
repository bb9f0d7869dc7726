#pragma once
// Whether this program is the distributed standalone executable. Only that
// executable (built with OLB_STANDALONE) checks for, downloads and installs
// updates; a development build never does. Never throws.

namespace olb::update {

bool is_standalone();

}  // namespace olb::update
