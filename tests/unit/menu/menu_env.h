#pragma once
// A test environment for menu screens: HOME in a temporary directory, a
// plain console that records what a screen prints and a prompt that reads
// scripted answers. When the script runs out, the prompt throws
// util::Interrupted, as at the end of real input.
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "menu/frame.h"
#include "support/temporary_home.h"
#include "term/console.h"
#include "term/prompt.h"
#include "util/files.h"
#include "util/interrupt.h"

namespace olb::menu::testing {

using nlohmann::json;

class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override { util::clear_interrupt(); }
    void TearDown() override { util::clear_interrupt(); }

    // The Io for one screen: `answers` is what the user types ("\n" ends an
    // answer); earlier output is forgotten.
    Io& io(const std::string& answers) {
        input_.clear();
        input_.str(answers);
        output_.str("");
        return io_;
    }

    std::string printed() const { return output_.str(); }

    // The printed lines with the frames taken off: a panel line "│ text   │"
    // reads "text" (its indentation kept), a table row "│ 1 │ a │ b │"
    // reads "1 | a | b", without the blanks that pad the cells. Other lines
    // stay as printed.
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream stream(output_.str());
        std::string line;
        while (std::getline(stream, line)) {
            result.push_back(unframe(line));
        }
        return result;
    }

    // True when one printed line (unframed) is exactly `expected`.
    bool has_line(const std::string& expected) const {
        for (const std::string& line : lines()) {
            if (line == expected) {
                return true;
            }
        }
        return false;
    }

    // The number of printed lines that are exactly `expected`.
    int count_lines(const std::string& expected) const {
        int count = 0;
        for (const std::string& line : lines()) {
            count += line == expected ? 1 : 0;
        }
        return count;
    }

    std::filesystem::path config_file() const {
        return home_.path() / ".olb-runner" / "config.json";
    }
    std::optional<std::string> config_text() const { return util::read_file(config_file()); }
    json saved() const {
        auto text = config_text();
        EXPECT_TRUE(text) << "config.json was not written";
        return text ? json::parse(*text) : json();
    }
    // Writes `config` as the file the screens find.
    void store(const config::Config& config) const { config.save(); }

    support::TemporaryHome home_;
    std::ostringstream output_;
    std::istringstream input_;
    term::Console console_{output_, false, 200};
    term::Prompt prompt_{console_, input_};
    Io io_{console_, prompt_};

  private:
    static std::string trim_right(std::string text) {
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        return text;
    }
    static std::string trim(std::string text) {
        text = trim_right(std::move(text));
        return text.substr(std::min(text.find_first_not_of(' '), text.size()));
    }
    static std::string unframe(const std::string& line) {
        for (std::string side : {"│", "║"}) {
            if (line.rfind(side, 0) != 0) {
                continue;
            }
            std::string inner = trim_right(line.substr(side.size()));
            if (inner.size() >= side.size() &&
                inner.compare(inner.size() - side.size(), side.size(), side) == 0) {
                inner.erase(inner.size() - side.size());
            }
            if (!inner.empty() && inner.front() == ' ') {
                inner.erase(0, 1);
            }
            inner = trim_right(inner);
            if (inner.find(side) == std::string::npos) {
                return inner;
            }
            std::string joined;
            std::size_t start = 0;
            while (true) {
                std::size_t at = inner.find(side, start);
                joined += trim(inner.substr(start, at - start));
                if (at == std::string::npos) {
                    break;
                }
                joined += " | ";
                start = at + side.size();
            }
            return joined;
        }
        return line;
    }
};

}  // namespace olb::menu::testing
