#pragma once
// Markup parsing: "[bold red]text[/]" into styled lines. Internal to the
// terminal toolkit; escape() and strip_markup() in console.h are the public
// side. Never throws: a tag that is not a known style, or a closing tag that
// matches no open tag, is kept as text.
//
// Tags: "[style]" opens, "[/]" closes the innermost open tag, "[/style]" the
// innermost tag written the same way. A backslash before "[" makes it
// literal; backslashes directly before a "[" (or at the very end) are
// written doubled, so escape() can keep them.
#include <string_view>
#include <vector>

#include "term/styled_text.h"

namespace olb::term {

// One styled line per "\n"-separated line of the markup; `base` lies under every span.
std::vector<Line> parse_markup(std::string_view markup, const Style& base = {});

}  // namespace olb::term
