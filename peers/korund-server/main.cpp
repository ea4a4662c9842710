// korund-server: the database server the remote client's tests run against.
//
//   korund-server --data DIR [--port N] [--users FILE] [--lifetime SECONDS]
//                 [--version N]
//
// Listens on 127.0.0.1 (port 0, the default, takes a free port), writes
// "port N" and a line end to standard output once it listens, and serves
// until SIGTERM or SIGINT, or until the lifetime (default 300 seconds) has
// passed, so that a server left behind by a failed test ends by itself.
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "server.h"

namespace {

volatile sig_atomic_t stopSignal = 0;

void OnSignal(int) { stopSignal = 1; }

bool ParseNumber(std::string_view text, int& value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && value >= 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: korund-server --data DIR [--port N] [--users FILE] [--lifetime SECONDS] [--version N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    korund_server::TServerOptions options;
    int lifetime = 300;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string_view value = argv[++i];
        if (arg == "--data") {
            options.DataDirectory = std::string(value);
        } else if (arg == "--users") {
            options.UsersFile = std::string(value);
        } else if (arg == "--port") {
            if (!ParseNumber(value, options.Port) || options.Port > 65535) return Usage();
        } else if (arg == "--version") {
            int version = 0;
            if (!ParseNumber(value, version) || version < 30000) return Usage();
            options.Version = version;
        } else if (arg == "--lifetime") {
            if (!ParseNumber(value, lifetime)) return Usage();
        } else {
            return Usage();
        }
    }
    if (options.DataDirectory.empty()) return Usage();

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    korund_server::TKorundServer server(options);
    std::string message;
    if (!server.Start(message)) {
        std::fprintf(stderr, "korund-server: %s\n", message.c_str());
        return 1;
    }
    std::printf("port %d\n", server.Port());
    std::fflush(stdout);

    std::thread watcher([&server, lifetime] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime);
        while (!stopSignal && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server.Stop();
    });
    server.Run();
    watcher.join();
    return 0;
}
