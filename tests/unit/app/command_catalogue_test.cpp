// The command line and the command catalogue name the same commands in the
// same order, and the catalogue's `help` places make one gapless list.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame.h"
#include "present/command_catalogue.h"

namespace olb::app {
namespace {

// Comparing whole vectors checks spelling, count and order at once, so a command added to or moved
// in only one of the two lists fails here.
TEST(CommandCatalogue, EveryRegisteredCommandHasItsRowInOrder) {
    std::vector<std::string_view> catalogued;
    for (const present::CommandInfo& command : present::COMMANDS) {
        catalogued.push_back(command.name);
    }
    EXPECT_EQ(command_names(), catalogued);
    for (std::string_view name : command_names()) {
        EXPECT_NE(present::find_command(name), nullptr) << name;
    }
    EXPECT_EQ(present::find_command("bogus"), nullptr);
}

TEST(CommandCatalogue, HelpPlacesAreGaplessAndListOnlyDescribedCommands) {
    // The map does two jobs: emplace reports a place that is already taken, and iteration runs in
    // ascending place order for the gap check below.
    std::map<int, std::string_view> by_place;
    for (const present::CommandInfo& command : present::COMMANDS) {
        // Place 0 keeps a command out of the help listing, and exactly those commands must have an
        // empty description.
        EXPECT_EQ(command.description.empty(), command.help_position == 0) << command.name;
        if (command.help_position != 0) {
            EXPECT_TRUE(by_place.emplace(command.help_position, command.name).second)
                << "place " << command.help_position << " taken twice";
        }
    }
    int expected = 1;
    for (const auto& [place, name] : by_place) {
        // Places 1, 2, 4 fail at 4, where 3 is expected.
        EXPECT_EQ(place, expected++) << "a gap before " << name;
    }
    const std::vector<const present::CommandInfo*> listing = present::help_listing();
    ASSERT_EQ(listing.size(), by_place.size());
    for (std::size_t i = 0; i < listing.size(); ++i) {
        EXPECT_EQ(listing[i]->help_position, static_cast<int>(i) + 1);
    }
}

}  // namespace
}  // namespace olb::app
