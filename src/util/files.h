#pragma once
// File helpers. All throw std::runtime_error with a message naming the path.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/file.h"

namespace olb::util {

// The whole file as bytes; nullopt when it does not exist or cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// A file read whole when it is a regular file (through symlinks); anything
// else (a directory, a FIFO, a device) is never opened, so reading never
// waits on a writer. Never throws for the file.
struct RegularFileRead {
    enum class State {
        Missing,     // nothing at the path (a dangling symlink included)
        NotRegular,  // `problem`: "it is a FIFO, not a regular file"
        Unreadable,  // `problem`: "it cannot be read (Permission denied)"
        Read,        // `content` holds the bytes
    };
    State state = State::Missing;
    std::string content;
    std::string problem;
};
RegularFileRead read_regular_file(const std::filesystem::path& path);

// What the thing at `path` (through symlinks) is, for messages: "a
// directory", "a FIFO", "a socket", "a device", "a regular file"; nullopt
// when there is nothing.
std::optional<std::string> file_kind(const std::filesystem::path& path);

// Renames the file `path` names (a symlink's final target) to its name
// followed by `suffix`, beside it, or by `suffix` and "-2", "-3", ... when
// that name is taken: an existing file is never replaced. Returns the new
// path. Throws std::runtime_error naming the path and the reason.
std::filesystem::path move_aside(const std::filesystem::path& path, std::string_view suffix);

// Writes a file for the user (exports, reports, the configuration, cache
// files) so that readers see the old or the new content, never a part:
//  - a symlinked `path` writes the link's final target; the link stays;
//  - an existing target that is not a regular file (a device, a FIFO) is
//    written directly, without renaming;
//  - otherwise the content goes to a temporary file created exclusively
//    (never through a symlink) in the target's directory, is flushed and is
//    renamed over the target; on any failure the temporary file is removed.
// Mode: `mode` when given (applied to new and existing files alike), else a
// new file gets what the umask gives (0666 minus umask) and an existing file
// keeps its own. Throws std::runtime_error naming the path and the reason,
// and util::Interrupted as FileWriter does.
void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       std::optional<unsigned> mode = std::nullopt);

// A file for the user written in pieces, on the terms of write_file_atomic:
// the pieces go (buffered) to a temporary file beside the target, which
// `commit` flushes and renames over it; a device or a FIFO is written in
// place. Destroyed without `commit` (an error while producing the content),
// it removes the temporary file and the target stays as it was.
// `standard_output()` writes to the process's standard output instead.
//
// Temporary files are named ".{name}.tmp-{pid}-{counter}-{random}"; opening
// a writer removes those beside the same target whose process no longer
// exists (it was killed while writing).
//
// Throws std::runtime_error naming the path and the reason
// (util::StandardOutputError for standard output), and util::Interrupted
// once Ctrl+C was pressed: every piece, and `commit` before the rename,
// checks for it, so an interrupted document is never put in place.
class FileWriter {
  public:
    explicit FileWriter(const std::filesystem::path& path,
                        std::optional<unsigned> mode = std::nullopt);
    static FileWriter standard_output();
    FileWriter(FileWriter&& other) noexcept;
    FileWriter& operator=(FileWriter&&) = delete;
    ~FileWriter();

    void write(std::string_view data);
    void commit();

  private:
    FileWriter() = default;
    void flush();
    void write_out(std::string_view data);

    std::filesystem::path shown_;      // the path as given, for messages
    std::filesystem::path target_;     // where the content ends up
    std::filesystem::path temporary_;  // empty when written in place
    os::File file_;
    bool to_stdout_ = false;
    std::string buffer_;
};

// Writes `content` to `path` directly (created with `mode` if missing).
void write_file(const std::filesystem::path& path, std::string_view content, unsigned mode = 0644);

}  // namespace olb::util
