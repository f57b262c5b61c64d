// The command line through Qt's parser, and the state folder it names.
#include "app/startup_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include <system_error>

namespace krv::app {

namespace {

std::filesystem::path to_path(const QString& text) {
    return std::filesystem::path(text.toStdString());
}

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

}  // namespace

StartupRequest parse_command_line(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Remembers where your application windows belong and puts them back.\n"
        "Without an option the layout files and hotkeys.json are kept in the working directory.");
    // Our own help option: Qt's adds --help-all for Qt's options, which the program does not take.
    const QCommandLineOption help(QStringList{"h", "help"}, "Displays help on the command line options.");
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption state_dir(
        QStringList{"s", "state-dir"},
        "Keep the layout files and hotkeys.json in <folder> (created if it does not exist).", "folder");
    const QCommandLineOption user_state(
        "user-state",
        "Keep them in your configuration folder ($XDG_CONFIG_HOME/korrivan, normally ~/.config/korrivan), "
        "as the menu and autostart entries do.");
    parser.addOption(state_dir);
    parser.addOption(user_state);

    StartupRequest request;
    const auto refuse = [&](const QString& why) {
        request.action = StartupRequest::Action::kRefuse;
        request.text = why.toStdString() + " See korrivan --help.";
        return request;
    };
    if (!parser.parse(arguments)) return refuse(parser.errorText());
    if (parser.isSet(help)) {
        request.action = StartupRequest::Action::kHelp;
        // Without an application object the parser cannot name the program itself.
        request.text = parser.helpText()
                           .replace("<executable_name>", QFileInfo(arguments.value(0, "korrivan")).fileName())
                           .toStdString();
        return request;
    }
    if (parser.isSet(version)) {
        request.action = StartupRequest::Action::kVersion;
        request.text = (QCoreApplication::applicationName() + " " + QCoreApplication::applicationVersion())
                           .toStdString() +
                       "\n";
        return request;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return refuse("Unexpected argument '" + parser.positionalArguments().first() + "'.");
    }
    // The parser keeps the last of repeated values; two different folders are more likely a mistake.
    if (parser.values(state_dir).size() > 1) return refuse("--state-dir is given more than once.");
    if (parser.isSet(state_dir) && parser.isSet(user_state)) {
        return refuse("--state-dir and --user-state cannot be used together.");
    }
    if (parser.isSet(state_dir)) {
        const QString folder = parser.value(state_dir);
        if (folder.isEmpty()) return refuse("--state-dir needs a folder.");
        request.state_dir = to_path(folder);
    }
    request.user_state = parser.isSet(user_state);
    return request;
}

std::filesystem::path user_state_dir() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty()) throw StateDirError("cannot find your configuration folder (HOME is not set)");
    return to_path(config) / "korrivan";
}

std::filesystem::path prepare_state_dir(const StartupRequest& request) {
    std::error_code ec;
    if (!request.user_state && request.state_dir.empty()) {
        const std::filesystem::path here = std::filesystem::current_path(ec);
        if (ec) throw StateDirError("cannot read the working directory: " + ec.message());
        return here;  // getcwd already gives the resolved path
    }
    const std::filesystem::path named = request.user_state ? user_state_dir() : request.state_dir;
    const std::filesystem::path folder = std::filesystem::absolute(named, ec);
    if (ec) throw StateDirError("cannot use the state folder " + quoted(named) + ": " + ec.message());
    std::filesystem::create_directories(folder, ec);
    if (ec) throw StateDirError("cannot create the state folder " + quoted(folder) + ": " + ec.message());
    const QFileInfo info(QString::fromStdString(folder.string()));
    if (!info.isDir()) throw StateDirError("the state folder " + quoted(folder) + " is not a folder");
    if (!info.isWritable()) throw StateDirError("the state folder " + quoted(folder) + " is not writable");
    // One spelling per folder (links and ".." resolved), so that the single-instance key of a folder
    // does not depend on how it was named.
    const std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
    if (ec) throw StateDirError("cannot use the state folder " + quoted(folder) + ": " + ec.message());
    return canonical;
}

}  // namespace krv::app
