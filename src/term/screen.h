#pragma once
// Screen control. Never throws.
#include "term/console.h"

namespace olb::term {

// Clears the terminal and moves the cursor home; does nothing on a plain console.
void clear_screen(Console& console);

}  // namespace olb::term
