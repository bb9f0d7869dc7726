/*
 * Sends one raw write that blanks the screen, then homes the cursor.
 */
#include "term/screen.h"

namespace olb::term {

void clear_screen(Console& console) {
    if (console.is_terminal()) {
        console.write_raw("\x1b[2J\x1b[H");
    }
}

}  // namespace olb::term
