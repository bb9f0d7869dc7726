/*
 * Lookups over the constant COMMANDS table: a linear search by name, and two listings that drop
 * entries with position 0 and sort the rest, because the table follows the parser's order rather
 * than either display order.
 */
#include "present/command_catalogue.h"

#include <algorithm>

namespace olb::present {

const CommandInfo* find_command(std::string_view name) {
    for (const CommandInfo& command : COMMANDS) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

// The pointers refer to the static table, so they outlive the returned vector.
std::vector<const CommandInfo*> help_listing() {
    std::vector<const CommandInfo*> listed;
    for (const CommandInfo& command : COMMANDS) {
        if (command.help_position != 0) {
            listed.push_back(&command);
        }
    }
    std::sort(listed.begin(), listed.end(), [](const CommandInfo* a, const CommandInfo* b) {
        return a->help_position < b->help_position;
    });
    return listed;
}

std::vector<ReferenceRow> menu_reference() {
    std::vector<ReferenceRow> rows;
    for (const CommandInfo& command : COMMANDS) {
        // Slots a command leaves unfilled keep position 0.
        for (const ReferenceRow& row : command.reference) {
            if (row.position != 0) {
                rows.push_back(row);
            }
        }
    }
    std::sort(rows.begin(), rows.end(),
              [](const ReferenceRow& a, const ReferenceRow& b) { return a.position < b.position; });
    return rows;
}

}  // namespace olb::present
