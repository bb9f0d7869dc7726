/*
 * Builds the panel from the two versions in an UpdateInfo and prints it to the caller's console.
 */
#include "update/notice.h"

#include <fmt/format.h>

#include "term/panel.h"

namespace olb::update {

void print_update_notice(term::Console& console, const UpdateInfo& info) {
    term::Panel panel;
    panel.title = "New Version";
    panel.border_style = "yellow";
    // The body is markup, so the versions are escaped: a "[" in one must not start a tag.
    panel.body = fmt::format(
        "[bold yellow]Update Available![/]\n\nCurrent version: {}\nLatest version: {}\n\n"
        "Run [cyan]olb-runner update[/] to update.",
        term::escape(info.current_version), term::escape(info.latest_version));
    term::print(console, panel);
}

}  // namespace olb::update
