// A small native Wayland client whose windows the KWin tests control (Qt's wayland platform): it opens
// windows with a given title, application id, size and owner, renames, minimises and closes them.
//
// Commands arrive on stdin, one per line, fields separated by tabs (backslash, tab and newline written
// as \\, \t and \n); each is answered by one line, "ok ..." or "error <text>":
//   open <title> <app id> <width> <height> <owner number|0>  -> "ok <number>" once the window is drawn
//   title <number> <title>     minimize <number>     close <number>     quit
//   keys <number>              -> "ok <key>,<key>,..." the keys (not the modifiers) the window received so
//                                 far, each as Qt writes it with its modifiers ("Ctrl+1")
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/line_fields.h"

namespace {

void answer(const std::string& text) {
    std::cout << text << std::endl;
}

// A plain window that says once when its first frame is on its way to the compositor, and keeps the keys
// it receives.
class Window : public QRasterWindow {
  public:
    std::function<void()> on_first_frame;
    std::vector<std::string> keys;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Control:
            case Qt::Key_Shift:
            case Qt::Key_Alt:
            case Qt::Key_Meta:
            // KWin's keymap makes the Windows key Super, which Qt does not count as Meta.
            case Qt::Key_Super_L:
            case Qt::Key_Super_R:
                return;
            default:
                keys.push_back(QKeySequence(event->keyCombination()).toString().toStdString());
        }
    }

    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), Qt::white);
        if (on_first_frame) {
            // After this event the frame is flushed (committed); the answer goes out after that.
            QTimer::singleShot(0, this, std::exchange(on_first_frame, nullptr));
        }
    }
};

std::map<int, std::unique_ptr<Window>> windows;
int next_number = 1;

void run(const std::vector<std::string>& f) {
    const std::string& cmd = f.at(0);
    if (cmd == "open" && f.size() >= 6) {
        // Qt reads the application id when the window's surface is made, so one per window works.
        QGuiApplication::setDesktopFileName(QString::fromStdString(f[2]));
        auto w = std::make_unique<Window>();
        w->setTitle(QString::fromStdString(f[1]));
        w->resize(std::stoi(f[3]), std::stoi(f[4]));
        if (const int owner = std::stoi(f[5]); owner != 0) {
            auto it = windows.find(owner);
            if (it == windows.end()) return answer("error no window " + f[5]);
            w->setTransientParent(it->second.get());
        }
        const int number = next_number++;
        w->on_first_frame = [number] { answer("ok " + std::to_string(number)); };
        w->show();
        windows[number] = std::move(w);
        return;
    }
    if (f.size() < 2) return answer("error " + cmd + " needs a window");
    auto it = windows.find(std::stoi(f[1]));
    if (it == windows.end()) return answer("error no window " + f[1]);
    if (cmd == "title" && f.size() >= 3) {
        it->second->setTitle(QString::fromStdString(f[2]));
    } else if (cmd == "minimize") {
        it->second->showMinimized();
    } else if (cmd == "close") {
        windows.erase(it);
    } else if (cmd == "keys") {
        std::string list;
        for (const std::string& key : it->second->keys)
            list += (list.empty() ? "" : ",") + key;
        return answer("ok " + list);
    } else {
        return answer("error unknown command " + cmd);
    }
    answer("ok");
}

}  // namespace

int main(int argc, char** argv) {
    // The compositor's decoration, or none: never one drawn by the client, so the frame KWin reports is
    // the window the client asked for.
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    QGuiApplication app(argc, argv);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (line == "quit") {
                QCoreApplication::quit();
                return;
            }
            try {
                run(krv::test::split_fields(line));
            } catch (const std::exception& e) {
                answer(std::string("error ") + e.what());
            }
        }
    });
    answer("ready " + std::to_string(::getpid()));
    const int status = app.exec();
    // The windows' buffers belong to the application's Wayland connection: they go before it does.
    windows.clear();
    return status;
}
