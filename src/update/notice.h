#pragma once
// The notice of a newer release: a yellow panel titled "New Version" with
// both versions and the command that updates. Shown before a command (on
// standard error) and under the menu's header on its first screen.
// Never throws for the content; stream errors are left to the console.
#include "term/console.h"
#include "update/manifest.h"

namespace olb::update {

// Prints the panel alone, without empty lines around it.
void print_update_notice(term::Console& console, const UpdateInfo& info);

}  // namespace olb::update
