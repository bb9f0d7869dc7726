/*
 * Makes text fit for HTML markup and JSON fit for a script element, copying each input once from
 * start to end.
 */
#include "viewer/html_escape.h"

namespace olb::viewer {

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A single pass keeps the "&" of an inserted entity from being escaped again.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#x27;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string script_safe_json(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    std::size_t pos = 0;
    // In valid JSON "<" occurs only inside strings, where the escape means the same character, so
    // the parsed value is unchanged.
    for (std::size_t lt = json.find('<'); lt != std::string_view::npos; lt = json.find('<', pos)) {
        out.append(json.substr(pos, lt - pos));
        out += "\\u003c";
        pos = lt + 1;
    }
    out.append(json.substr(pos));
    return out;
}

}  // namespace olb::viewer
