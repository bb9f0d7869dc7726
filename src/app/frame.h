#pragma once
// The command-line frame: parses the arguments, handles the root options,
// shows the update notice, and runs one command or the menu.

#include <string_view>
#include <vector>

namespace olb::app {

// The names of the commands the parser registers, in its order; "" stands
// for the bare program. Each has its row in present/command_catalogue.h.
std::vector<std::string_view> command_names();

// The program's entry point; returns the exit status (0, 1, or 2 for usage errors).
int main(int argc, char** argv);

}  // namespace olb::app
