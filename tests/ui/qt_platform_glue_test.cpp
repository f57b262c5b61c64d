// The Qt pieces under the application: the UI-thread scheduler and the notification icon.
#include <QEventLoop>
#include <QSystemTrayIcon>
#include <QTest>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/sim_world.h"
#include "platform/system_error.h"
#include "ui/qt/qt_scheduler.h"
#include "ui/qt/qt_tray_icon.h"

class QtPlatformGlueTest : public QObject {
    Q_OBJECT

  private slots:
    void scheduler_runs_by_due_time_then_posting_order_from_any_thread() {
        krv::ui::QtUiScheduler scheduler;
        const auto ui_thread = std::this_thread::get_id();
        std::mutex mutex;
        std::vector<std::string> ran;
        std::vector<std::string> off_ui_thread;
        // Each job notes its name, and whether it ran anywhere but on the UI thread.
        auto note = [&](std::string what) {
            return [&, what] {
                std::lock_guard<std::mutex> guard(mutex);
                ran.push_back(what);
                if (std::this_thread::get_id() != ui_thread) off_ui_thread.push_back(what);
            };
        };

        // Posted from another thread before the loop runs here: they wait for it.
        std::thread poster([&] {
            scheduler.schedule(40, note("late"));
            scheduler.schedule(0, note("first"));
            scheduler.schedule(0, note("second"));
        });
        poster.join();
        QVERIFY(ran.empty());

        // Work scheduled by work runs after what was already due.
        scheduler.schedule(0, [&] {
            note("third")();
            scheduler.schedule(0, note("from work"));
        });
        QTRY_COMPARE(ran.size(), std::size_t{5});
        QCOMPARE(ran, (std::vector<std::string>{"first", "second", "third", "from work", "late"}));
        QCOMPARE(off_ui_thread, std::vector<std::string>{});
    }

    void scheduler_survives_work_that_throws() {
        krv::ui::QtUiScheduler scheduler;
        bool after = false;
        scheduler.schedule(0, [] { throw std::runtime_error("boom"); });
        scheduler.schedule(0, [&] { after = true; });
        QTRY_VERIFY(after);
    }

    void notify_icon_without_a_notification_area_refuses_from_any_thread() {
        // The offscreen platform has no notification area.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        krv::sim::SimWorld world;
        krv::ui::QtNotifyIcon icon(world, "/nonexistent/KRV.ico");
        QVERIFY_THROWS_EXCEPTION(krv::platform::SystemError, icon.add(1, 0, 0x414, 1, "Korrivan"));

        std::atomic<bool> refused{false};
        std::thread tray([&] {
            try {
                icon.add(1, 0, 0x414, 1, "Korrivan");
            } catch (const krv::platform::SystemError&) {
                refused = true;
            }
        });
        // The call is carried to this thread: QTRY runs the loop that answers it.
        QTRY_VERIFY(refused.load());
        tray.join();
        QVERIFY(refused);
        QVERIFY(icon.icon() == nullptr);
        icon.remove(1, 0);  // nothing to remove: no failure
    }
};

QTEST_MAIN(QtPlatformGlueTest)
#include "qt_platform_glue_test.moc"
