#!/usr/bin/env node
// Keeps src/ portable. Two rules, checked over every source file under src/:
//
// - Only src/os includes an operating-system header (the list below): every
//   other library reaches the system through src/os.
// - A name only Linux has (the list below) appears only inside a
//   `#if defined(__linux__)` / `#ifdef __linux__` branch of a file under
//   src/os, so that a macOS build finds nothing missing. Comments do not
//   count; string literals do ("/proc/self/exe").
//
//   node scripts/check_portability.mjs [ROOT]
//
// ROOT is the project's root (default: the current directory). Exits 0 when
// both rules hold, 1 with one line per offence.
import fs from 'node:fs';
import path from 'node:path';

// Operating-system headers: an entry ending in '/' covers the directory.
// Windows' headers are matched without regard to case (<Windows.h>).
const SYSTEM_HEADERS = {
    POSIX: [
        'unistd.h', 'fcntl.h', 'sys/', 'termios.h', 'signal.h', 'csignal', 'pwd.h', 'grp.h', 'spawn.h',
        'poll.h', 'dirent.h', 'dlfcn.h', 'netinet/', 'arpa/', 'net/', 'netdb.h', 'ifaddrs.h', 'pthread.h',
        'sched.h', 'semaphore.h', 'syslog.h', 'libgen.h', 'glob.h', 'wordexp.h', 'utime.h', 'aio.h',
        'mqueue.h', 'ucontext.h', 'langinfo.h', 'nl_types.h', 'err.h', 'execinfo.h',
    ],
    Linux: ['linux/', 'asm/', 'nss.h', 'malloc.h', 'features.h', 'gnu/', 'mntent.h'],
    macOS: ['mach-o/', 'mach/', 'libproc.h', 'crt_externs.h', 'copyfile.h', 'CoreFoundation/', 'CoreServices/'],
    Windows: [
        'windows.h', 'winsock2.h', 'winsock.h', 'ws2tcpip.h', 'mswsock.h', 'iphlpapi.h', 'io.h', 'direct.h',
        'shellapi.h', 'shlobj.h', 'shlwapi.h', 'knownfolders.h', 'bcrypt.h', 'ncrypt.h', 'wincrypt.h',
        'schannel.h', 'security.h', 'sspi.h', 'conio.h', 'process.h', 'share.h', 'winbase.h', 'windef.h',
        'winnt.h', 'winuser.h', 'wincon.h', 'winerror.h', 'winreg.h', 'winternl.h', 'ntstatus.h',
        'minwindef.h', 'fileapi.h', 'handleapi.h', 'synchapi.h', 'processthreadsapi.h', 'consoleapi.h',
        'errhandlingapi.h', 'tlhelp32.h', 'psapi.h', 'userenv.h', 'objbase.h', 'combaseapi.h', 'sddl.h',
        'aclapi.h', 'afunix.h', 'versionhelpers.h',
    ],
};

// Names only Linux has (or only glibc, which macOS does not have either).
// An entry ending in '_' covers every name it begins; one starting with '<'
// is an include of that header; one with '/' is text found anywhere, string
// literals included. A name macOS also has is left out even where its
// meaning differs there (sendfile, pthread_setname_np): the compiler finds
// those. MSG_NOSIGNAL stays listed: macOS's own way is SO_NOSIGPIPE.
const LINUX_ONLY = [
    // Descriptors and sockets
    'pipe2', 'dup3', 'accept4', 'MSG_NOSIGNAL', 'SOCK_CLOEXEC', 'SOCK_NONBLOCK', 'SO_PEERCRED',
    'TCP_CORK', 'TCP_QUICKACK', 'TCP_USER_TIMEOUT',
    // Files
    'O_TMPFILE', 'O_PATH', 'O_DIRECT', 'O_NOATIME', 'statx', 'st_mtim', 'st_atim', 'st_ctim',
    'posix_fallocate', 'fallocate', 'copy_file_range', 'splice', 'renameat2', 'RENAME_NOREPLACE',
    'RENAME_EXCHANGE', 'syncfs', 'sync_file_range', 'memfd_create', 'mremap', 'MAP_POPULATE', 'F_OFD_',
    '/proc/',
    // Events, processes, threads
    'epoll_', 'inotify_', 'signalfd', 'signalfd_', 'eventfd', 'eventfd_', 'timerfd_', 'prctl', 'PR_SET_',
    'gettid', 'sched_getaffinity', 'sched_setaffinity', 'getrandom', 'getauxval', 'CLOCK_BOOTTIME',
    // glibc
    '__GLIBC_', 'get_nprocs', 'mallopt', 'malloc_trim', 'malloc_usable_size', 'secure_getenv',
    'program_invocation_name', 'program_invocation_short_name',
    // Headers
    '<sys/epoll.h>', '<sys/inotify.h>', '<sys/signalfd.h>', '<sys/eventfd.h>', '<sys/timerfd.h>',
    '<sys/prctl.h>', '<sys/sendfile.h>', '<sys/sysinfo.h>', '<sys/sysmacros.h>', '<sys/auxv.h>',
    '<linux/', '<asm/', '<gnu/', '<malloc.h>', '<features.h>', '<nss.h>',
];

const SOURCE = /\.(h|hh|hpp|c|cc|cpp|cxx|inc|ipp)$/;

function escape(text) {
    return text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
}

// One pattern over every entry; a name is whole (or, ending in '_', the
// start of one).
const LINUX_PATTERN = new RegExp(
    LINUX_ONLY.map((entry) => {
        if (entry.startsWith('<') || entry.includes('/')) {
            return escape(entry);
        }
        return `\\b${escape(entry)}${entry.endsWith('_') ? '\\w*' : '\\b'}`;
    }).join('|'),
    'g',
);

// The system a header belongs to, or null when it is not an
// operating-system header.
function systemOf(header) {
    for (const [system, entries] of Object.entries(SYSTEM_HEADERS)) {
        for (const entry of entries) {
            const [name, wanted] = system === 'Windows' ? [header.toLowerCase(), entry] : [header, entry];
            if (entry.endsWith('/') ? name.startsWith(wanted) : name === wanted) {
                return system;
            }
        }
    }
    return null;
}

// The word that ends just before `at`, or the character there.
function prefixOf(text, at) {
    const word = text.slice(0, at).match(/\w*$/)[0];
    return word || (text[at - 1] ?? '');
}

// The text with its comments turned into spaces (line breaks kept, so that
// line numbers stay); string and character literals stay as they are.
function stripComments(text) {
    let out = '';
    let i = 0;
    const n = text.length;
    while (i < n) {
        const c = text[i];
        const next = text[i + 1];
        if (c === '/' && next === '/') {
            // To the end of the line, or further after a backslash-newline.
            while (i < n && text[i] !== '\n') {
                if (text[i] === '\\' && text[i + 1] === '\n') {
                    out += ' \n';
                    i += 2;
                } else {
                    out += ' ';
                    i += 1;
                }
            }
        } else if (c === '/' && next === '*') {
            const end = text.indexOf('*/', i + 2);
            const stop = end < 0 ? n : end + 2;
            out += text.slice(i, stop).replace(/[^\n]/g, ' ');
            i = stop;
        } else if (c === 'R' && next === '"' && /^(|[^\w]|u8|[uUL])$/.test(prefixOf(text, i))) {
            // A raw string: R"delimiter( ... )delimiter", maybe u8R"…".
            const open = text.indexOf('(', i + 2);
            const delimiter = open < 0 ? '' : text.slice(i + 2, open);
            const end = open < 0 ? -1 : text.indexOf(`)${delimiter}"`, open);
            const stop = end < 0 ? n : end + delimiter.length + 2;
            out += text.slice(i, stop);
            i = stop;
        } else if (c === '"' || (c === "'" && !/[0-9A-Fa-f]/.test(text[i - 1] ?? ''))) {
            // A literal, to its closing quote; a quote after a hex digit is
            // a digit separator (1'000).
            let j = i + 1;
            while (j < n && text[j] !== c && text[j] !== '\n') {
                j += text[j] === '\\' ? 2 : 1;
            }
            out += text.slice(i, j + 1);
            i = j + 1;
        } else {
            out += c;
            i += 1;
        }
    }
    return out;
}

// What a preprocessor condition says about Linux: `linux` when it holds only
// on Linux, `notLinux` when it fails only on Linux (so its #else is
// Linux-only).
function linuxFacts(expression) {
    const tokens = expression.match(/\w+|&&|\|\||[()!]|[^\s\w()!]+/g) ?? [];
    let at = 0;
    const OPAQUE = { linux: false, notLinux: false };

    function either() {
        let facts = both();
        while (tokens[at] === '||') {
            at += 1;
            const right = both();
            facts = { linux: facts.linux && right.linux, notLinux: facts.notLinux || right.notLinux };
        }
        return facts;
    }
    function both() {
        let facts = unary();
        while (tokens[at] === '&&') {
            at += 1;
            const right = unary();
            facts = { linux: facts.linux || right.linux, notLinux: facts.notLinux && right.notLinux };
        }
        return facts;
    }
    function unary() {
        if (tokens[at] === '!') {
            at += 1;
            const facts = unary();
            return { linux: facts.notLinux, notLinux: facts.linux };
        }
        return operand();
    }
    // One operand: `defined(X)`, `defined X`, `X`, a parenthesised
    // condition, or anything else up to the next && or || (a comparison,
    // a macro call), which says nothing about Linux.
    function operand() {
        const start = at;
        if (tokens[at] === '(') {
            at += 1;
            const facts = either();
            if (tokens[at] === ')') {
                at += 1;
                if (ends()) {
                    return facts;
                }
            }
            at = start;
        }
        let depth = 0;
        while (at < tokens.length && !(depth === 0 && (ends() || tokens[at] === ')'))) {
            depth += tokens[at] === '(' ? 1 : tokens[at] === ')' ? -1 : 0;
            at += 1;
        }
        const words = tokens.slice(start, at).join(' ');
        return /^(defined \( __linux__ \)|defined __linux__|__linux__)$/.test(words)
            ? { linux: true, notLinux: false }
            : OPAQUE;
    }
    function ends() {
        return at >= tokens.length || tokens[at] === '&&' || tokens[at] === '||';
    }

    const facts = either();
    return at === tokens.length ? facts : OPAQUE;
}

// For each line of `code` (comments stripped), whether it sits in a
// Linux-only branch.
function linuxOnlyLines(code) {
    const lines = code.split('\n');
    const stack = []; // { current: bool, elseLinux: bool }
    const linuxOnly = [];
    for (let index = 0; index < lines.length; index += 1) {
        const directive = lines[index].match(/^\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)$/);
        if (!directive) {
            linuxOnly.push(stack.some((frame) => frame.current));
            continue;
        }
        // A directive continued over several lines.
        let rest = directive[2].trimEnd();
        const first = index;
        while (rest.endsWith('\\') && index + 1 < lines.length) {
            index += 1;
            rest = `${rest.slice(0, -1)} ${lines[index].trimEnd()}`;
        }
        const [, kind] = directive;
        const opens = kind === 'if' || kind === 'ifdef' || kind === 'ifndef';
        // The branches around this directive's own group.
        const outer = (opens ? stack : stack.slice(0, -1)).some((frame) => frame.current);
        const condition = kind === 'ifdef' ? `defined ${rest}` : kind === 'ifndef' ? `! defined ${rest}` : rest;
        const facts = opens || kind === 'elif' ? linuxFacts(condition) : { linux: false, notLinux: false };
        if (opens) {
            stack.push({ current: facts.linux, elseLinux: facts.notLinux });
        } else if (kind === 'elif' && stack.length > 0) {
            const frame = stack.at(-1);
            frame.current = frame.elseLinux || facts.linux;
            frame.elseLinux = frame.elseLinux || facts.notLinux;
        } else if (kind === 'else' && stack.length > 0) {
            const frame = stack.at(-1);
            frame.current = frame.elseLinux;
        } else if (kind === 'endif') {
            stack.pop();
        }
        // A name in a condition counts in the branches around it, unless the
        // condition itself holds only on Linux (`defined(__linux__) && …`).
        for (let line = first; line <= index; line += 1) {
            linuxOnly.push(outer || facts.linux);
        }
    }
    return linuxOnly;
}

// The offences of one file, `file` being its path from the root with '/'.
function checkFile(file, text) {
    const inOs = file.startsWith('src/os/');
    const code = stripComments(text);
    const lines = code.split('\n');
    const linuxOnly = linuxOnlyLines(code);
    const offences = [];
    lines.forEach((line, index) => {
        // The project's own headers ("net/url.h") are never the system's;
        // "windows.h" may be.
        const include = line.match(/^\s*#\s*include\s*(?:<([^>]+)>|"([^"/]+)")/);
        const header = include ? include[1] ?? include[2] : null;
        let reported = false;
        if (header && !inOs) {
            const system = systemOf(header);
            if (system) {
                reported = true;
                const shown = include[1] ? `<${header}>` : `"${header}"`;
                offences.push(
                    `${file}:${index + 1}: includes ${shown}, a ${system} header: ` +
                        'only src/os speaks to the operating system',
                );
            }
        }
        // A Linux header included outside src/os is reported once, above.
        for (const found of reported ? [] : line.matchAll(LINUX_PATTERN)) {
            const before = line.slice(0, found.index);
            const after = line.slice(found.index + found[0].length);
            // A member function of the same name (list.splice(...)).
            if (/(\.|->|[\w>]::)\s*$/.test(before) && /^\s*\(/.test(after)) {
                continue;
            }
            if (!inOs) {
                offences.push(`${file}:${index + 1}: ${found[0]} is Linux-only: it belongs in src/os, under __linux__`);
            } else if (!linuxOnly[index]) {
                offences.push(
                    `${file}:${index + 1}: ${found[0]} is Linux-only: ` +
                        'put it under #if defined(__linux__) with a branch for macOS beside it',
                );
            }
        }
    });
    return offences;
}

function sourcesUnder(root, relative) {
    const full = path.join(root, relative);
    if (!fs.existsSync(full)) {
        return [];
    }
    return fs
        .readdirSync(full, { withFileTypes: true })
        .sort((a, b) => a.name.localeCompare(b.name))
        .flatMap((entry) => {
            const child = `${relative}/${entry.name}`;
            if (entry.isDirectory()) {
                return sourcesUnder(root, child);
            }
            return SOURCE.test(entry.name) ? [child] : [];
        });
}

const root = path.resolve(process.argv[2] || '.');
const files = sourcesUnder(root, 'src');
const offences = files.flatMap((file) => checkFile(file, fs.readFileSync(path.join(root, file), 'utf8')));
if (offences.length > 0) {
    console.error(offences.join('\n'));
    console.error(`check_portability: ${offences.length} offence(s) in ${files.length} files`);
    process.exit(1);
}
console.log(
    `check_portability: ${files.length} files, operating-system headers only in src/os, ` +
        'Linux-only names only under its __linux__ branches',
);
