/*
 * Starts children with posix_spawn and runs them to their end. ChildProcess first builds the
 * argument and environment strings, then the list of redirections, spawns, and keeps only its own
 * ends of the pipes. run_process drives such a child with one poll loop that feeds stdin and
 * drains stdout and stderr together, so that neither side blocks the other on a full pipe. Once
 * wait has stored the status, signal does nothing more, because the system may give the pid to
 * another process.
 */
#include "fakes/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace olb::fakes {
namespace {

constexpr std::uint64_t BLOCK = 512;  // the unit of the shell's `ulimit -f`

// The environment of the child: this process's, changed as `options` says.
std::vector<std::string> child_environment(const SpawnOptions& options) {
    // `merged` holds the values and `order` the names as first seen, so the child's environment
    // keeps this process's order, with new names at the end.
    std::map<std::string, std::string> merged;
    std::vector<std::string> order;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto eq = text.find('=');
        const std::string name = text.substr(0, eq);
        if (merged.count(name) == 0) {
            order.push_back(name);
        }
        // An entry without "=" is kept with an empty value, and for a repeated name the last value
        // wins.
        merged[name] = eq == std::string::npos ? std::string() : text.substr(eq + 1);
    }
    for (const auto& [name, value] : options.env) {
        if (merged.count(name) == 0) {
            order.push_back(name);
        }
        merged[name] = value;
    }
    // Runs after the additions, so a name in both `env` and `unset_env` ends up removed.
    for (const auto& name : options.unset_env) {
        merged.erase(name);
    }
    std::vector<std::string> entries;
    for (const auto& name : order) {
        if (auto it = merged.find(name); it != merged.end()) {
            entries.push_back(name + "=" + it->second);
        }
    }
    return entries;
}

// The pointers lead into the strings' own buffers: `texts` must outlive them and stay unchanged
// until the spawn. The null pointer at the end marks the end of the list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// The argument vector: the program itself, or a shell that lowers the file
// size limit and ignores SIGXFSZ (both survive exec) before it runs it.
std::vector<std::string> command_line(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const SpawnOptions& options) {
    std::vector<std::string> argv;
    if (options.file_size_limit) {
        // The shell counts in blocks: 1024 bytes become "2", while 1000 leaves a remainder of 488
        // and is refused.
        if (*options.file_size_limit % BLOCK != 0) {
            throw std::invalid_argument("file size limit must be a multiple of 512 bytes");
        }
        // "sh" fills $0 and the block count $1. After the shift, "$@" is the program with its
        // arguments, passed on word for word without further quoting.
        argv = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f \"$1\"; shift; exec \"$@\"", "sh",
                std::to_string(*options.file_size_limit / BLOCK)};
    }
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps the pipe's own descriptors out of the program; the copies that dup2
        // makes in the child lack the flag and stay open. A child that inherited the write end of
        // its own stdin would not see the end of its input.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
        }
        read = fds[0];
        write = fds[1];
    }
};

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        // Marks the descriptor as gone, so closing twice is harmless and the accessors report -1.
        fd = -1;
    }
}

// posix_spawn's file actions and attributes, released on every way out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const SpawnOptions& options)
    : group_(options.own_process_group) {
    std::vector<std::string> argv_texts = command_line(program, args, options);
    std::vector<std::string> env_texts = child_environment(options);
    std::vector<char*> argv = pointers(argv_texts);
    std::vector<char*> envp = pointers(env_texts);

    SpawnSetup setup;
    std::optional<Pipe> in, out, err;
    const std::string null_device = "/dev/null";
    if (options.stdin_pipe) {
        in.emplace();
        posix_spawn_file_actions_adddup2(&setup.actions, in->read, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, null_device.c_str(),
                                         O_RDONLY, 0);
    }
    const std::string output_path = options.output_file ? options.output_file->string() : "";
    if (options.output_file) {
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, output_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The actions run in the order they were added, so stdout is the file by now. Both streams
        // share one file offset and do not overwrite each other.
        posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
    } else {
        out.emplace();
        posix_spawn_file_actions_adddup2(&setup.actions, out->write, STDOUT_FILENO);
        if (options.merge_stderr) {
            posix_spawn_file_actions_adddup2(&setup.actions, out->write, STDERR_FILENO);
        } else {
            err.emplace();
            posix_spawn_file_actions_adddup2(&setup.actions, err->write, STDERR_FILENO);
        }
    }
    const std::string cwd = options.cwd ? options.cwd->string() : "";
    if (options.cwd) {
        // Added after the output file is opened, so a relative `output_file` is resolved against
        // this process's directory, not the child's new one.
        posix_spawn_file_actions_addchdir_np(&setup.actions, cwd.c_str());
    }
    if (options.own_process_group) {
        posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's pid, which is why signal can address
        // it as -pid_.
        posix_spawnattr_setpgroup(&setup.attributes, 0);
    }

    // posix_spawn returns the error number instead of setting errno, and it does not search PATH
    // for the program.
    const int error =
        posix_spawn(&pid_, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data());
    // The child's ends are the child's alone now.
    if (in) {
        close_fd(in->read);
        in_ = in->write;
    }
    if (out) {
        // If this process kept a write end open, reading out_ would not reach the end of the
        // output after the child exits.
        close_fd(out->write);
        out_ = out->read;
    }
    if (err) {
        close_fd(err->write);
        err_ = err->read;
    }
    // The destructor does not run when a constructor throws, so the remaining pipe ends are closed
    // here.
    if (error != 0) {
        close_stdin();
        close_stdout();
        close_stderr();
        pid_ = -1;
        throw std::runtime_error("could not start " + program + ": " + std::strerror(error));
    }
}

ChildProcess::~ChildProcess() {
    close_stdin();
    close_stdout();
    close_stderr();
    // Killing without waiting would leave a zombie, so the child is also reaped.
    if (pid_ > 0 && !status_) {
        signal(SIGKILL);
        wait();
    }
}

// Writes all of the text, going on after partial writes and interruptions. It blocks while the
// pipe is full, so a child that answers at length must be read in between. Without a stdin pipe
// any text but an empty one throws.
void ChildProcess::write_stdin(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(in_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error("write to child failed");
        }
        written += static_cast<std::size_t>(n);
    }
}

void ChildProcess::close_stdin() {
    close_fd(in_);
}
void ChildProcess::close_stdout() {
    close_fd(out_);
}
void ChildProcess::close_stderr() {
    close_fd(err_);
}

void ChildProcess::signal(int signal) {
    if (pid_ > 0 && !status_) {
        ::kill(group_ ? -pid_ : pid_, signal);
    }
}

// A child can be reaped only once, so the result is kept and later calls return it. A child ended
// by SIGKILL (9) gives 137.
int ChildProcess::wait() {
    if (!status_) {
        int wstatus = 0;
        while (waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
        }
        status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    return *status_;
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
    SpawnOptions spawn;
    spawn.env = options.env;
    spawn.unset_env = options.unset_env;
    spawn.cwd = options.cwd;
    spawn.stdin_pipe = true;
    // With its own group, the kill at the deadline also reaches processes the child has started in
    // that group.
    spawn.own_process_group = true;
    ChildProcess child(program, args, spawn);

    ProcessResult result;
    std::size_t written = 0;
    if (options.input.empty()) {
        child.close_stdin();
    } else {
        // poll reports room for some bytes, not for the whole input. A blocking write could then
        // hang while the child itself waits for its output to be read.
        fcntl(child.stdin_fd(), F_SETFL, O_NONBLOCK);
    }
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    // Applies to the whole process and stays in force after the return. Writing to a child that
    // has closed its stdin then fails with an error instead of ending the test.
    signal(SIGPIPE, SIG_IGN);
    // Ends when both outputs are closed, not when the child exits: a grandchild that still holds a
    // pipe keeps the loop going up to the deadline.
    while (child.stdout_fd() >= 0 || child.stderr_fd() >= 0) {
        std::vector<pollfd> fds;
        for (int fd : {child.stdout_fd(), child.stderr_fd()}) {
            if (fd >= 0) {
                fds.push_back({fd, POLLIN, 0});
            }
        }
        if (child.stdin_fd() >= 0) {
            fds.push_back({child.stdin_fd(), POLLOUT, 0});
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            child.signal(SIGKILL);
            break;
        }
        const int n = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        // An interrupted poll leaves every revents at 0, so the round handles nothing and the time
        // left is measured anew.
        if (n < 0 && errno != EINTR) {
            break;
        }
        for (const pollfd& p : fds) {
            if (p.revents == 0) {
                continue;
            }
            if (p.fd == child.stdin_fd()) {
                const ssize_t w =
                    ::write(p.fd, options.input.data() + written, options.input.size() - written);
                if (w > 0) {
                    written += static_cast<std::size_t>(w);
                }
                // A write error only ends the input; the run goes on and still collects the
                // output.
                if (w < 0 || written == options.input.size()) {
                    child.close_stdin();
                }
                continue;
            }
            const bool is_out = p.fd == child.stdout_fd();
            char buffer[65536];
            const ssize_t r = ::read(p.fd, buffer, sizeof buffer);
            // A hangup wakes poll as well, and the read then returns 0, which closes the stream
            // and takes it out of the next round.
            if (r <= 0) {
                is_out ? child.close_stdout() : child.close_stderr();
            } else {
                (is_out ? result.out : result.err).append(buffer, static_cast<std::size_t>(r));
            }
        }
    }
    child.close_stdin();
    child.close_stdout();
    child.close_stderr();
    result.status = child.wait();
    return result;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "olb-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the string holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have left the directory read-only, and its entries could not be removed then. The
    // error_code overloads keep these failures from throwing out of the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

}  // namespace olb::fakes
