// The command line through CLI11, and the state folder it names.
#include "app/startup_options.h"

#include <CLI/CLI.hpp>

#include <system_error>

#include "platform/paths.h"
#include "platform/system_error.h"

namespace krv::app {

namespace {

std::string quoted(const std::filesystem::path& path) {
    return "'" + utf8_text(path) + "'";
}

// Takes the last component of the first argument, so "/opt/bin/korrivan" gives "korrivan". A path
// ending in a separator has an empty last component and gets the fixed name, like an empty
// argument list.
std::string program_name(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return "korrivan";
    const std::string name = utf8_text(utf8_path(arguments.front()).filename());
    return name.empty() ? "korrivan" : name;
}

}  // namespace

// The copy into char8_t makes the path constructor read the bytes as UTF-8 instead of the system's
// narrow encoding.
std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

StartupRequest parse_command_line(const std::vector<std::string>& arguments, const std::string& version) {
    CLI::App cli(
        "Remembers where your application windows belong and puts them back.\n"
        "Without an option the layout files and hotkeys.json are kept in the working directory.",
        program_name(arguments));
    cli.set_help_flag("-h,--help", "Displays help on the command line options.");
    cli.set_version_flag("-v,--version", "korrivan " + version, "Displays version information.");
    // Every value is collected, so that a repeated option is told apart from a single one.
    std::vector<std::string> state_dirs;
    cli.add_option("-s,--state-dir", state_dirs,
                   "Keep the layout files and hotkeys.json in <folder> (created if it does not exist).")
        ->type_name("<folder>")
        ->expected(1)
        ->take_all();
    bool user_state = false;
    cli.add_flag("--user-state", user_state,
                 "Keep them in your own state folder (" + platform::user_state_dir_hint() +
                     "), as the menu and autostart entries do.");

    std::vector<std::string> platforms;
    cli.add_option(
           "--platform", platforms,
           "Use this platform: x11 (an X11 session, or Xwayland's windows alone) or kwin (a KDE Plasma "
           "Wayland session). Without it a Wayland session uses kwin and any other x11.")
        ->type_name("x11|kwin")
        ->expected(1)
        ->take_all();

    StartupRequest request;
    const auto refuse = [&](const std::string& why) {
        request.action = StartupRequest::Action::kRefuse;
        request.text = why + " See " + program_name(arguments) + " --help.";
        return request;
    };
    // CLI11 takes the arguments after the program's name, last first.
    std::vector<std::string> rest(arguments.rbegin(), arguments.rend());
    if (!rest.empty()) rest.pop_back();
    try {
        cli.parse(rest);
    } catch (const CLI::CallForHelp&) {
        request.action = StartupRequest::Action::kHelp;
        request.text = cli.help();
        return request;
    } catch (const CLI::CallForVersion&) {
        request.action = StartupRequest::Action::kVersion;
        request.text = "korrivan " + version + "\n";
        return request;
    } catch (const CLI::ParseError& e) {
        return refuse(e.what());
    }
    if (state_dirs.size() > 1) return refuse("--state-dir is given more than once.");
    if (!state_dirs.empty() && user_state)
        return refuse("--state-dir and --user-state cannot be used together.");
    if (!state_dirs.empty()) {
        if (state_dirs.front().empty()) return refuse("--state-dir needs a folder.");
        request.state_dir = utf8_path(state_dirs.front());
    }
    request.user_state = user_state;
    if (platforms.size() > 1) return refuse("--platform is given more than once.");
    if (!platforms.empty()) {
        request.platform = backend_named(platforms.front());
        if (!request.platform) return refuse("--platform is x11 or kwin, not '" + platforms.front() + "'.");
    }
    return request;
}

std::filesystem::path prepare_state_dir(const StartupRequest& request) {
    std::error_code ec;
    if (!request.user_state && request.state_dir.empty()) {
        const std::filesystem::path here = std::filesystem::current_path(ec);
        if (ec) throw StateDirError("cannot read the working directory: " + ec.message());
        return here;  // the system gives the resolved path
    }
    // The user's own folder replaces state_dir when both are set; parse_command_line refuses that
    // combination.
    std::filesystem::path named = request.state_dir;
    if (request.user_state) {
        try {
            named = platform::user_state_dir();
        } catch (const platform::SystemError& e) {
            // Rethrown as StateDirError so that callers have one exception type to handle for an
            // unusable folder.
            throw StateDirError(e.reason());
        }
    }
    // A relative name is resolved against the working directory of this moment: "layouts" under
    // /home/u becomes /home/u/layouts.
    const std::filesystem::path folder = std::filesystem::absolute(named, ec);
    if (ec) throw StateDirError("cannot use the state folder " + quoted(named) + ": " + ec.message());
    // Missing parents are created too. An existing folder is no error, so only the error code is
    // tested, not the returned bool. This must precede canonical, which fails on a path that does
    // not exist.
    std::filesystem::create_directories(folder, ec);
    if (ec) throw StateDirError("cannot create the state folder " + quoted(folder) + ": " + ec.message());
    if (!std::filesystem::is_directory(folder, ec)) {
        throw StateDirError("the state folder " + quoted(folder) + " is not a folder");
    }
    if (!platform::is_writable_folder(folder)) {
        throw StateDirError("the state folder " + quoted(folder) + " is not writable");
    }
    // One spelling per folder (links and ".." resolved), so that the single-instance key of a folder
    // does not depend on how it was named.
    const std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
    if (ec) throw StateDirError("cannot use the state folder " + quoted(folder) + ": " + ec.message());
    return canonical;
}

// The working directory changes only after every check has passed, so a throw leaves it as it was.
// A second call with the same relative state_dir would start from the new directory and nest
// another folder inside it.
std::filesystem::path enter_state_dir(const StartupRequest& request) {
    const std::filesystem::path folder = prepare_state_dir(request);
    std::error_code ec;
    std::filesystem::current_path(folder, ec);
    if (ec) throw StateDirError("cannot enter the state folder " + quoted(folder) + ": " + ec.message());
    return folder;
}

}  // namespace krv::app
