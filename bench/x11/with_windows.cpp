// Starts a private X session (Xvfb, openbox), opens N windows of the test client in it, then runs
// one command in that session and passes its output and exit status through.
//
//   krv_bench_x11_session N -- command [args...]
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "support/x11/x11_session.h"

int main(int argc, char** argv) {
    if (argc < 4 || std::string(argv[2]) != "--") {
        std::cerr << "usage: krv_bench_x11_session N -- command [args...]\n";
        return 2;
    }
    const int count = std::atoi(argv[1]);
    std::vector<std::string> command(argv + 3, argv + argc);
    try {
        krv::test::x11::X11Session session({.tray = false});
        krv::test::x11::TestClient& client = session.client();
        for (int i = 0; i < count; ++i) {
            // Spread over the screen; titles and classes differ like real ones do.
            client.open({.title = "Bench window " + std::to_string(i) + " — ドキュメント",
                         .class_name = "BenchClass" + std::to_string(i % 7),
                         .x = 20 + (i * 37) % 1800,
                         .y = 40 + (i * 23) % 900,
                         .width = 300 + i % 200,
                         .height = 200 + i % 150});
        }
        const krv::test::x11::CommandResult result = session.run(command);
        std::cout << result.output << std::flush;
        return result.exit_code;
    } catch (const std::exception& e) {
        std::cerr << "krv_bench_x11_session: " << e.what() << "\n";
        return 1;
    }
}
