#pragma once
// HTML escaping of text placed into markup: & < > " ' become entities, so
// the text shows literally in element content and in quoted attributes.
#include <string>
#include <string_view>

namespace olb::viewer {

std::string escape_html(std::string_view text);

// JSON text that is safe inside a <script> element: every "<" is written as
// the escape \u003c, so no text in it can end the element.
std::string script_safe_json(std::string_view json);

}  // namespace olb::viewer
