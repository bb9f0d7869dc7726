// A small Windows program for the launcher's tests
// (tests/windows/launcher.test.mjs): it shows what a Windows program started
// through the launcher receives, the way the program under test takes it.
//
//   launcher_probe args ARG...   each argument (GetCommandLineW) as "[ARG]",
//                                then APPDATA (_wgetenv) and the current
//                                directory, as UTF-8 lines
//   launcher_probe cat STATUS    copies standard input to standard output
//                                byte for byte, its byte count to standard
//                                error, and ends with STATUS
//   launcher_probe ctrlc         says "ready", then waits for Ctrl+C
//                                (SetConsoleCtrlHandler): "interrupted" and
//                                status 130, or "not interrupted" and 1
//   launcher_probe connect PORT  "connected" when a TCP connection to
//                                127.0.0.1:PORT opens, else "not connected"
//   launcher_probe open TARGET   opens an address or a file as the program
//                                opens a page (ShellExecuteW): "opened" or
//                                "not opened CODE"
// <winsock2.h>, then <windows.h>, then the rest: each needs the one before.
#include <winsock2.h>
// (apart, so that sorting keeps the order)
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

HANDLE interrupted = nullptr;

BOOL WINAPI on_control(DWORD type) {
    if (type != CTRL_C_EVENT) {
        return FALSE;
    }
    SetEvent(interrupted);
    return TRUE;
}

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) {
        WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    }
    return result;
}

void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace

int main() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const std::string mode = argc > 1 ? utf8(argv[1]) : "";
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) {
            print_line("[" + utf8(argv[i]) + "]");
        }
        const wchar_t* appdata = _wgetenv(L"APPDATA");
        print_line("APPDATA=" + (appdata != nullptr ? utf8(appdata) : std::string("(unset)")));
        wchar_t directory[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, directory);
        print_line("CWD=" + utf8(directory));
        return 0;
    }
    if (mode == "cat" && argc > 2) {
        char buffer[65536];
        std::size_t total = 0;
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
            std::fwrite(buffer, 1, n, stdout);
            total += n;
        }
        std::fprintf(stderr, "%zu\n", total);
        return std::atoi(utf8(argv[2]).c_str());
    }
    if (mode == "ctrlc") {
        interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(on_control, TRUE);
        print_line("ready");
        std::fflush(stdout);
        // The test interrupts as soon as it reads "ready"; the limit only
        // ends a probe whose interrupt never comes.
        const bool came = WaitForSingleObject(interrupted, 60000) == WAIT_OBJECT_0;
        print_line(came ? "interrupted" : "not interrupted");
        return came ? 130 : 1;
    }
    if (mode == "connect" && argc > 2) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(std::atoi(utf8(argv[2]).c_str())));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected =
            client != INVALID_SOCKET &&
            connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        print_line(connected ? "connected" : "not connected");
        return 0;
    }
    if (mode == "open" && argc > 2) {
        const auto code = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", argv[2], nullptr, nullptr, SW_SHOWNORMAL));
        print_line(code > 32 ? "opened" : "not opened " + std::to_string(code));
        return 0;
    }
    std::fputs(
        "usage: launcher_probe args ARG... | cat STATUS | ctrlc | connect PORT | open TARGET\n",
        stderr);
    return 2;
}
