/*
 * Picks a colour by the raw status word while showing the platform's label for it.
 */
#include "menu/version_display.h"

#include "platform/documents.h"
#include "term/console.h"

namespace olb::menu {

std::string styled_status(const std::optional<std::string>& status) {
    const std::string text = status.value_or("");
    // Escaping comes before the colour tags are added, so it applies to the label and not to the
    // tags.
    const std::string label = term::escape(platform::status_label(text));
    if (text == "current") {
        return "[green]" + label + "[/]";
    }
    if (text == "draft") {
        return "[yellow]" + label + "[/]";
    }
    if (text == "locked") {
        return "[blue]" + label + "[/]";
    }
    if (text == "archived") {
        return "[dim]" + label + "[/]";
    }
    return label;
}

}  // namespace olb::menu
