// The notification icon on a real X desktop (Xvfb, openbox, trayer): it shows once a tray appears, also
// a tray started after the program, and a click is the release of a button over the icon.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_error.h"
#include "platform/tray_host.h"
#include "support/x11/x11_session.h"
#include "support/x11/xcb_reply.h"
#include "ui/qt/qt_tray_icon.h"

namespace {

using krv::platform::Hwnd;
namespace msg = krv::platform::msg;

constexpr Hwnd kTrayWindow = 77;
constexpr std::uint32_t kCallback = msg::kUser + 20;

// The tray window as far as the icon needs it: where its click messages go.
class RecordingTray : public krv::platform::TrayHost {
  public:
    std::vector<std::int64_t> clicks() const {
        std::lock_guard guard(mutex_);
        return clicks_;
    }

    void post_message(Hwnd hwnd, std::uint32_t message, std::uint64_t wp, std::int64_t lp) override {
        std::lock_guard guard(mutex_);
        if (hwnd == kTrayWindow && message == kCallback && wp == 0) clicks_.push_back(lp);
    }
    Hwnd create_window(const std::string&, const std::string&, krv::platform::WindowProc) override {
        return kTrayWindow;
    }
    void run_message_loop() override {}
    void quit_message_loop(Hwnd) override {}
    void destroy_window(Hwnd) override {}
    krv::platform::IconHandle load_icon(const std::string&) override { return 1; }
    void add_notify_icon(Hwnd, std::uint32_t, std::uint32_t, krv::platform::IconHandle,
                         const std::string&) override {}
    void delete_notify_icon(Hwnd, std::uint32_t) override {}
    void register_hotkey(Hwnd, int, std::uint32_t, std::uint32_t) override {}
    void unregister_hotkey(Hwnd, int) override {}

  private:
    mutable std::mutex mutex_;
    std::vector<std::int64_t> clicks_;
};

// Counts the mouse events Qt delivers to the icon's own widget, so a test knows a press or release has
// been handled before it looks at what was posted. Installed after the icon's filter, it sees them first.
class MouseCounter : public QObject {
  public:
    int presses = 0;
    int releases = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched->inherits("QSystemTrayIconSys")) {
            if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
                ++presses;
            if (event->type() == QEvent::MouseButtonRelease) ++releases;
        }
        return false;
    }
};

QWidget* icon_widget() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QSystemTrayIconSys")) return widget;
    }
    return nullptr;
}

}  // namespace

class TrayIconOnX11 : public QObject {
    Q_OBJECT

  public:
    explicit TrayIconOnX11(krv::test::x11::X11Session& session) : session_(session) {}

  private slots:
    // At login the program may start before the panel: the icon waits for a tray and docks into the
    // first one that appears.
    void icon_shows_when_a_tray_starts_after_the_program() {
        QVERIFY(!tray_running_);
        RecordingTray tray;
        krv::ui::QtNotifyIcon icon(tray, KRV_ICON_FILE);
        add_from_the_tray_thread(icon);
        QVERIFY(!docked());

        start_tray();
        QTRY_VERIFY_WITH_TIMEOUT(docked(), 10000);
    }

    // A press does nothing; the release over the icon is the click (left: restore, right: the window),
    // and a release away from the icon is no click at all.
    void only_a_release_over_the_icon_is_a_click() {
        start_tray();
        RecordingTray tray;
        krv::ui::QtNotifyIcon icon(tray, KRV_ICON_FILE);
        add_from_the_tray_thread(icon);
        QTRY_VERIFY_WITH_TIMEOUT(docked(), 10000);
        MouseCounter counter;
        qApp->installEventFilter(&counter);
        const auto [x, y] = icon_centre();

        const struct {
            const char* button;
            std::int64_t click;
        } buttons[] = {{"1", msg::kLButtonUp}, {"3", msg::kRButtonUp}};
        std::vector<std::int64_t> expected;
        for (const auto& b : buttons) {
            xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", b.button});
            QTRY_COMPARE(counter.presses, static_cast<int>(expected.size()) + 1);
            QCOMPARE(tray.clicks(), expected);
            xdotool({"mouseup", b.button});
            expected.push_back(b.click);
            QTRY_COMPARE(tray.clicks(), expected);
        }

        // A quick second click reaches Qt as a double click; each release is a click all the same.
        for (const auto& b : buttons) {
            xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", "2", "--delay",
                     "40", b.button});
            expected.push_back(b.click);
            expected.push_back(b.click);
            QTRY_COMPARE(tray.clicks(), expected);
        }

        // Pressed on the icon, released elsewhere.
        const int presses = counter.presses;
        const int releases = counter.releases;
        xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "3"});
        QTRY_COMPARE(counter.presses, presses + 1);
        xdotool({"mousemove", "600", "600", "mouseup", "3"});
        QTRY_COMPARE(counter.releases, releases + 1);
        QCOMPARE(tray.clicks(), expected);
        qApp->removeEventFilter(&counter);
    }

  private:
    // The tray thread adds the icon and waits while the UI thread does it.
    void add_from_the_tray_thread(krv::ui::QtNotifyIcon& icon) {
        bool done = false;
        bool refused = false;
        std::mutex mutex;
        std::thread tray_thread([&] {
            bool failed = false;
            try {
                icon.add(kTrayWindow, 0, kCallback, 1, "Korrivan");
            } catch (const krv::platform::SystemError&) {
                failed = true;
            }
            std::lock_guard guard(mutex);
            refused = failed;
            done = true;
        });
        QTRY_VERIFY([&] {
            std::lock_guard guard(mutex);
            return done;
        }());
        tray_thread.join();
        QVERIFY2(!refused, "the icon was refused");
    }

    void start_tray() {
        if (tray_running_) return;
        session_.start_tray();
        tray_running_ = true;
    }

    // Docked: the icon's window has been taken into the tray (XEmbed reparents it), as the server says.
    bool docked() {
        QWidget* widget = icon_widget();
        if (widget == nullptr || !widget->testAttribute(Qt::WA_WState_Created)) return false;
        xcb_connection_t* conn = session_.connection();
        const krv::test::x11::XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(
            conn, xcb_query_tree(conn, static_cast<xcb_window_t>(widget->winId())), nullptr));
        const bool embedded = tree && tree->parent != session_.root();
        return embedded && widget->isVisible();
    }

    // Where a click finds the icon's centre, once it does: the panel grows when an icon docks, and the
    // window manager moves it back into its corner only afterwards.
    std::pair<int, int> icon_centre() {
        const auto window = static_cast<xcb_window_t>(icon_widget()->winId());
        xcb_connection_t* conn = session_.connection();
        const krv::test::x11::XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr));
        const int width = geometry ? geometry->width : 0;
        const int height = geometry ? geometry->height : 0;
        return session_.reachable_point(window, width / 2, height / 2);
    }

    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        const auto result = session_.run(args);
        QVERIFY2(result.exit_code == 0, result.output.c_str());
    }

    krv::test::x11::X11Session& session_;
    bool tray_running_ = false;
};

int main(int argc, char** argv) {
    // A private desktop without a tray: the first case starts one itself.
    krv::test::x11::X11Session session({.tray = false});
    qputenv("DISPLAY", QByteArray::fromStdString(session.display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(session.runtime_dir()));
    // Without a session bus Qt's icon uses XEmbed, the protocol trayer speaks.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication app(argc, argv);
    TrayIconOnX11 test(session);
    return QTest::qExec(&test, argc, argv);
}

#include "tray_icon_x11_test.moc"
