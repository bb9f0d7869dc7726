#pragma once
// The command-line frame: parses the arguments, handles the root options,
// shows the update notice, and runs one command or the menu.

namespace olb::app {

// The program's entry point; returns the exit status (0, 1, or 2 for usage errors).
int main(int argc, char** argv);

}  // namespace olb::app
