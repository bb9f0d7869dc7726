#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/commands.h"
#include "term/console.h"
#include "term/progress.h"
#include "term/prompt.h"
#include "update/updater.h"
#include "util/endpoints.h"
#include "util/interrupt.h"
#include "util/version.h"

namespace olb::app {
namespace {

// The bar's fixed scale: the byte counts go in as a fraction, so no size
// overflows the display's counter.
constexpr int BAR_SCALE = 10000;

int bar_position(std::uint64_t done, std::uint64_t total) {
    if (total == 0) {
        return 0;
    }
    const double fraction = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    return static_cast<int>(fraction * BAR_SCALE);
}

int development_build_notice(term::Console& console) {
    console.print("[yellow]Update command is only available for standalone executables.[/]");
    console.print();
    console.print("You're running from source. Update using:");
    console.print("  [cyan]git pull[/]");
    console.print("  [cyan]make install[/]");
    return 0;
}

void print_update_info(term::Console& console, const update::UpdateInfo& info) {
    console.print("[bold]Update available![/]");
    console.print("  Current version: " + term::escape(info.current_version));
    console.print("  Latest version:  [green]" + term::escape(info.latest_version) + "[/]");
    if (!info.release_notes.empty()) {
        console.print("  Release notes:   " + term::escape(info.release_notes));
    }
    if (info.size != 0) {
        console.print("  Download size:   " + update::format_size(info.size));
    }
    console.print();
}

// The yes/no question, without a default. Input that ends before an answer
// counts as no; Ctrl+C still aborts the command.
bool confirmed(term::Console& console) {
    try {
        return term::Prompt::standard().confirm("Download and install update?");
    } catch (const util::Interrupted&) {
        if (util::interrupt_requested()) {
            throw;
        }
        console.print();  // ends the question's line
        return false;
    }
}

// The download with its progress bar: the record's size until the server
// announces one; open-ended when neither is known.
std::optional<std::filesystem::path> download(term::Console& console,
                                              const update::UpdateInfo& info) {
    term::Progress progress(console);
    const int task = progress.add_task(
        "Downloading...", info.size > 0 ? BAR_SCALE : term::Progress::OPEN_ENDED, false);
    std::uint64_t received = 0;
    auto on_progress = [&](std::uint64_t downloaded, std::uint64_t total) {
        received = downloaded;
        if (total > 0) {
            progress.set_total(task, BAR_SCALE);
            progress.set_completed(task, bar_position(downloaded, total));
        }
    };
    auto file = update::download_update_sync(info.download_url, info.sha256, on_progress);
    if (file && received > 0) {
        // Complete, also when no size was known: the bar ends full.
        progress.set_total(task, BAR_SCALE);
        progress.set_completed(task, BAR_SCALE);
    }
    progress.stop();
    return file;
}

void print_manual_download(term::Console& console, std::string_view lead) {
    console.print(lead);
    console.print("  " + std::string(util::RUNNER_DOWNLOAD_URL));
}

// The newer release, if the standalone executable finds one. Any failure
// is ignored without a word; Ctrl+C leaves its flag set, so the command
// stops at its first wait.
std::optional<update::UpdateInfo> newer_release() {
    if (!update::is_standalone()) {
        return std::nullopt;
    }
    try {
        update::cleanup_old_executable();
        return update::check_for_updates_sync();
    } catch (...) {
        return std::nullopt;
    }
}

void print_notice_on_standard_error(const update::UpdateInfo& info) {
    try {
        // Standard error, so that a command's document on standard output
        // stays clean.
        auto& console = term::Console::err();
        console.print();
        update::print_update_notice(console, info);
        console.print();
    } catch (...) {
        // The notice is a courtesy; never let it stop a command.
    }
}

}  // namespace

void check_for_updates_notification() {
    if (auto info = newer_release()) {
        print_notice_on_standard_error(*info);
    }
}

std::optional<update::UpdateInfo> check_for_updates_before_menu() {
    auto info = newer_release();
    if (info && !term::Console::out().is_terminal()) {
        print_notice_on_standard_error(*info);
        return std::nullopt;
    }
    return info;
}

int update_command(const UpdateOptions& options) {
    // Failures, warnings and the download's progress go to standard error.
    auto& console = term::Console::out();
    auto& errors = term::Console::err();
    print_header();
    console.print();
    if (!update::is_standalone()) {
        return development_build_notice(console);
    }

    console.print("Checking for updates...");
    console.print();
    const auto info = update::check_for_updates_sync();
    if (!info && !options.force) {
        console.print(fmt::format("[green]✓ You're running the latest version ({})[/]",
                                  util::PROGRAM_VERSION));
        return 0;
    }
    if (info) {
        print_update_info(console, *info);
    }
    if (options.check) {
        return 0;
    }
    if (!info) {
        errors.print("[yellow]No update info available. Cannot force update.[/]");
        return 0;
    }
    if (!options.yes && !confirmed(console)) {
        console.print("Update cancelled.");
        return 0;
    }

    console.print();
    console.print("Downloading update...");
    const auto file = download(errors, *info);
    if (!file) {
        errors.print("[red]Download failed or hash verification failed.[/]");
        print_manual_download(errors, "Please try again or download manually from:");
        return 1;
    }
    console.print("[green]✓ Download complete and verified[/]");
    console.print();
    console.print("Installing update...");
    if (!update::apply_update(*file)) {
        errors.print("[red]Failed to install update.[/]");
        print_manual_download(errors, "Please download manually from:");
        return 1;
    }
    console.print("[green]✓ Update installed successfully![/]");
    console.print();
    console.print("Please restart olb-runner to use the new version.");
    return 0;
}

}  // namespace olb::app
