// scripts/check_portability.mjs on small made-up source trees: an
// operating-system header outside src/os fails, and so does a Linux-only
// name outside a __linux__ branch of src/os; each offence with its file and
// line.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

const SCRIPT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'scripts', 'check_portability.mjs');

// A project whose src/ holds `files` (a path under src/ -> its lines).
function project(files) {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'olb-portability-'));
    for (const [file, lines] of Object.entries(files)) {
        fs.mkdirSync(path.dirname(path.join(root, 'src', file)), { recursive: true });
        fs.writeFileSync(path.join(root, 'src', file), lines.join('\n') + '\n');
    }
    return root;
}

function check(root) {
    return spawnSync('node', [SCRIPT, root], { encoding: 'utf8' });
}

const HEADER = 'only src/os speaks to the operating system';
const OUTSIDE = 'it belongs in src/os, under __linux__';
const UNGUARDED = 'put it under #if defined(__linux__) with a branch for macOS beside it';

const HEADER_CASES = [
    {
        name: 'standard, library and project headers pass anywhere',
        files: {
            'util/a.cpp': [
                '#include "util/a.h"',
                '#include "net/url.h"',
                '#include <cstdio>',
                '#include <stdlib.h>',
                '#include <filesystem>',
                '#include <boost/asio/ip/tcp.hpp>',
                '#include <fmt/format.h>',
                '#include <curl/curl.h>',
            ],
        },
        errors: [],
    },
    {
        name: 'operating-system headers outside src/os fail, one line each',
        files: {
            'util/a.cpp': [
                '#include "util/a.h"',
                '#include <unistd.h>',
                '  #  include <sys/stat.h>',
                '#include <csignal>',
                '#ifdef _WIN32',
                '#include <Windows.h>',
                '#include "winsock2.h"',
                '#endif',
            ],
            'main.cpp': ['#include <mach-o/dyld.h>', '#include <malloc.h>'],
        },
        errors: [
            `src/main.cpp:1: includes <mach-o/dyld.h>, a macOS header: ${HEADER}`,
            `src/main.cpp:2: includes <malloc.h>, a Linux header: ${HEADER}`,
            `src/util/a.cpp:2: includes <unistd.h>, a POSIX header: ${HEADER}`,
            `src/util/a.cpp:3: includes <sys/stat.h>, a POSIX header: ${HEADER}`,
            `src/util/a.cpp:4: includes <csignal>, a POSIX header: ${HEADER}`,
            `src/util/a.cpp:6: includes <Windows.h>, a Windows header: ${HEADER}`,
            `src/util/a.cpp:7: includes "winsock2.h", a Windows header: ${HEADER}`,
        ],
    },
    {
        name: 'src/os includes them at any depth; a directory named like it elsewhere does not',
        files: {
            'os/files.h': ['#include <sys/types.h>'],
            'os/posix/lock.cpp': ['#include <fcntl.h>', '#include <unistd.h>'],
            'os/console_windows.cpp': ['#include <windows.h>', '#include <io.h>'],
            'store/os/x.cpp': ['#include <fcntl.h>'],
        },
        errors: [`src/store/os/x.cpp:1: includes <fcntl.h>, a POSIX header: ${HEADER}`],
    },
    {
        name: 'an include inside a comment does not count',
        files: {
            'term/a.cpp': [
                '// #include <termios.h>',
                '/* once:',
                '#include <termios.h>',
                '*/ #include <poll.h>',
            ],
        },
        errors: [`src/term/a.cpp:4: includes <poll.h>, a POSIX header: ${HEADER}`],
    },
];

const LINUX_CASES = [
    {
        name: 'Linux-only names pass in src/os under each way of saying __linux__',
        files: {
            'os/a.cpp': [
                '#ifdef __linux__',
                'int r = pipe2(fds, O_CLOEXEC);',
                '#endif',
                '#if defined(__linux__)',
                'send(fd, data, size, MSG_NOSIGNAL);',
                '#endif',
                '#if defined( __linux__ ) && defined(O_TMPFILE)',
                'open(dir, O_TMPFILE | O_RDWR);',
                '#endif',
                '#if __linux__',
                'int e = epoll_create1(0);',
                '#endif',
                '#if defined(__APPLE__)',
                'fcntl(fd, F_SETFD, FD_CLOEXEC);',
                '#elif defined(__linux__)',
                'accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);',
                '#endif',
                '#if !defined(__linux__)',
                'flock(fd, LOCK_EX);',
                '#else',
                'fcntl(fd, F_OFD_SETLK, &range);',
                '#endif',
                '#if !defined(__linux__)',
                '#elif defined(HAVE_PIPE2)',
                'pipe2(fds, O_CLOEXEC);',
                '#endif',
                '#if defined(__linux__) && \\',
                '    !defined(__ANDROID__)',
                'std::string self = "/proc/self/exe";',
                '#endif',
            ],
        },
        errors: [],
    },
    {
        name: 'branches that are not Linux-only fail with their line',
        files: {
            'os/files_posix.cpp': [
                '#if defined(__linux__)',
                'posix_fallocate(fd, 0, size);',
                '#else',
                'statx(AT_FDCWD, p, 0, STATX_ALL, &s);',
                '#endif',
                '#if defined(__linux__) || defined(__APPLE__)',
                'prctl(PR_SET_NAME, "runner");',
                '#endif',
                '#ifndef __linux__',
                'int t = gettid();',
                '#endif',
                '#if defined(__APPLE__) || \\',
                '    defined(__linux__)',
                'getrandom(buffer, size, 0);',
                '#endif',
                'auto when = info.st_mtim;',
            ],
        },
        errors: [
            `src/os/files_posix.cpp:4: statx is Linux-only: ${UNGUARDED}`,
            `src/os/files_posix.cpp:7: prctl is Linux-only: ${UNGUARDED}`,
            `src/os/files_posix.cpp:7: PR_SET_NAME is Linux-only: ${UNGUARDED}`,
            `src/os/files_posix.cpp:10: gettid is Linux-only: ${UNGUARDED}`,
            `src/os/files_posix.cpp:14: getrandom is Linux-only: ${UNGUARDED}`,
            `src/os/files_posix.cpp:16: st_mtim is Linux-only: ${UNGUARDED}`,
        ],
    },
    {
        name: 'nesting: an inner branch inherits __linux__, the outer #else does not',
        files: {
            'os/posix/lock.cpp': [
                '#ifdef __linux__',
                '#  if defined(HAVE_OFD)',
                'fcntl(fd, F_OFD_SETLK, &range);',
                '#  else',
                'eventfd(0, 0);',
                '#  endif',
                'inotify_init1(0);',
                '#else',
                '#  if defined(HAVE_OFD)',
                'fcntl(fd, F_OFD_GETLK, &range);',
                '#  elif defined(__linux__)',
                'signalfd(-1, &mask, 0);',
                '#  endif',
                '#endif',
                '#if defined(__APPLE__)',
                '#elif defined(__FreeBSD__)',
                '#else',
                'memfd_create("x", 0);',
                '#endif',
            ],
        },
        errors: [
            `src/os/posix/lock.cpp:10: F_OFD_GETLK is Linux-only: ${UNGUARDED}`,
            `src/os/posix/lock.cpp:18: memfd_create is Linux-only: ${UNGUARDED}`,
        ],
    },
    {
        name: 'outside src/os a Linux-only name fails even under __linux__',
        files: {
            'util/files.cpp': [
                '#if defined(__GLIBC__)',
                '#include <cstdlib>',
                '#endif',
                '#if defined(__linux__)',
                'return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE) == 0;',
                '#endif',
            ],
        },
        errors: [
            `src/util/files.cpp:1: __GLIBC__ is Linux-only: ${OUTSIDE}`,
            `src/util/files.cpp:5: renameat2 is Linux-only: ${OUTSIDE}`,
            `src/util/files.cpp:5: RENAME_NOREPLACE is Linux-only: ${OUTSIDE}`,
        ],
    },
    {
        name: 'comments do not count, string literals do',
        files: {
            'os/self.cpp': [
                '// pipe2 would be simpler, but macOS lacks it',
                '/* accept4 and',
                '   MSG_NOSIGNAL are Linux-only */ int x = 0;',
                'const char* self = "/proc/self/exe";',
                'const char* note = "// splice(";',
                'const char* open = "/*"; int r = dup3(a, b, 0); // */',
                "char quote = '\"'; int f = pipe2(fds, 0);",
                'auto raw = R"(// eventfd)" "epoll_wait";',
                'int big = 1\'000; int s = sched_getaffinity(0, n, &set); // statx',
            ],
        },
        errors: [
            `src/os/self.cpp:4: /proc/ is Linux-only: ${UNGUARDED}`,
            `src/os/self.cpp:5: splice is Linux-only: ${UNGUARDED}`,
            `src/os/self.cpp:6: dup3 is Linux-only: ${UNGUARDED}`,
            `src/os/self.cpp:7: pipe2 is Linux-only: ${UNGUARDED}`,
            `src/os/self.cpp:8: eventfd is Linux-only: ${UNGUARDED}`,
            `src/os/self.cpp:8: epoll_wait is Linux-only: ${UNGUARDED}`,
            `src/os/self.cpp:9: sched_getaffinity is Linux-only: ${UNGUARDED}`,
        ],
    },
    {
        name: 'names macOS has, longer names and member functions pass',
        files: {
            'os/times.cpp': [
                '#if defined(__APPLE__)',
                'const timespec t = info.st_mtimespec;',
                '#endif',
                'int my_pipe2_helper = 0;',
                'sendfile(in, out, 0, &length, nullptr, 0);',
                'lines.splice(lines.end(), more);',
                'std::list<int>::splice(a, b);',
                'bool epoll = true;',
                'fcntl(fd, F_SETLK, &range);',
            ],
        },
        errors: [],
    },
];

for (const c of [...HEADER_CASES, ...LINUX_CASES]) {
    test(c.name, () => {
        const result = check(project(c.files));
        assert.equal(result.status, c.errors.length > 0 ? 1 : 0, result.stderr);
        const lines = result.stderr.split('\n').filter((line) => line.startsWith('src/'));
        assert.deepEqual(lines, c.errors);
    });
}
