/*
 * Makes a directory read-only by one of two means, chosen by the effective user id: permission
 * bits, or for root a bind mount in a private mount namespace. The change is made either in the
 * calling process or in a shell wrapped around another program.
 */
#include "fakes/read_only_dir.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fakes/process.h"

namespace olb::fakes {
namespace {

bool is_root() {
    return ::geteuid() == 0;
}

}  // namespace

bool read_only_dirs_available() {
    if (!is_root()) {
        return true;
    }
    // The probe runs once per process; later calls reuse its result.
    static const bool available = [] {
        const auto probe =
            run_process("/usr/bin/unshare", {"-m", "--propagation", "private", "true"});
        return probe.status == 0;
    }();
    return available;
}

bool make_read_only_here(const std::filesystem::path& dir) {
    if (!is_root()) {
        return ::chmod(dir.c_str(), 0555) == 0;
    }
    // The order matters: private propagation keeps the mounts out of the parent namespace, and the
    // directory must be a mount point before it can be remounted read-only.
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

void make_writable(const std::filesystem::path& dir) {
    if (!is_root()) {
        ::chmod(dir.c_str(), 0755);
    }
}

std::vector<std::string> read_only_command(const std::filesystem::path& dir,
                                           const std::string& program,
                                           const std::vector<std::string>& args) {
    std::vector<std::string> command;
    if (is_root()) {
        command = {"/usr/bin/unshare",
                   "-m",
                   "--propagation",
                   "private",
                   "/bin/sh",
                   "-c",
                   "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && "
                   "export OLB_WINE_OWN_SERVER=1 && exec \"$@\"",
                   "sh"};
    } else {
        // The program's status is saved before the second chmod, so the caller gets that one.
        command = {"/bin/sh", "-c",
                   "dir=$1; shift; chmod -R a-w \"$dir\" && \"$@\"; status=$?; "
                   "chmod -R u+w \"$dir\"; exit $status",
                   "sh"};
    }
    command.push_back(dir.string());
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

}  // namespace olb::fakes
