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
#include "support/scheduler_order.h"
#include "ui/qt/qt_scheduler.h"
#include "ui/qt/qt_tray_icon.h"

class QtPlatformGlueTest : public QObject {
    Q_OBJECT

  private slots:
    void scheduler_runs_by_due_time_then_posting_order_from_any_thread() {
        krv::ui::QtUiScheduler scheduler;
        const krv::test::SchedulerOrderCheck check(scheduler);
        QVERIFY(!check.ran_before_the_loop());
        QTRY_VERIFY(check.done());
        QCOMPARE(check.ran(), krv::test::SchedulerOrderCheck::expected());
        QCOMPARE(check.off_ui_thread(), std::vector<std::string>{});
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
