// The main window's frame on its own: the control row as the user sees it, and what each control calls.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/qt/main_window.h"
#include "view/frame.h"

namespace {

// What a control of the row shows: a button's or label's text, or the role of the others.
QString caption(const krv::ui::MainWindow& w, QWidget* control) {
    if (control == w.combo()) return "<desktop selector>";
    if (control == w.contact()) return "<contact field>";
    if (control == w.lbl_res()) return "<resolution label>";
    if (auto* button = qobject_cast<QPushButton*>(control)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    return "<unknown>";
}

// The control row's widgets, left to right as laid out.
std::vector<QWidget*> controls_left_to_right(const krv::ui::MainWindow& w) {
    std::vector<QWidget*> out;
    for (QWidget* child : w.centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != w.tree() && child->isVisible() && child->y() > w.tree()->geometry().bottom())
            out.push_back(child);
    }
    std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    return out;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Order, captions (an ASCII colon after 対象, a full-width one after 問合せ) and the margin on each
    // side of every control, measured on screen; the resolution label stands against the right edge.
    void control_row_order_captions_and_margins() {
        const struct {
            QString caption;
            int margin;
        } expected[] = {
            {QString::fromUtf8("更新"), 10},    {QString::fromUtf8("復元"), 5},
            {QString::fromUtf8("終了"), 10},    {QString::fromUtf8("対象:"), 0},
            {"<desktop selector>", 5},          {QString::fromUtf8("ホットキー設定"), 5},
            {QString::fromUtf8("問合せ："), 0}, {"<contact field>", 5},
            {"<resolution label>", 10},
        };
        constexpr std::size_t kCount = std::size(expected);

        krv::ui::MainWindow w;
        w.set_frame("");
        w.build_contents();
        w.set_res_label("800x600 (800x600.csv)");
        w.resize(1600, 500);  // room for every control at its own size
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        const std::vector<QWidget*> row = controls_left_to_right(w);
        QCOMPARE(row.size(), kCount);
        for (std::size_t i = 0; i < kCount; ++i) {
            QCOMPARE(caption(w, row[i]), expected[i].caption);
        }
        // Controls 1 to 8 follow each other from the left edge, each gap the two margins around it.
        QCOMPARE(row[0]->x(), expected[0].margin);
        for (std::size_t i = 1; i + 1 < kCount; ++i) {
            const int gap = row[i]->x() - (row[i - 1]->geometry().right() + 1);
            QCOMPARE(gap, expected[i - 1].margin + expected[i].margin);
        }
        // The resolution label keeps its margin to the right edge; the free space lies before it.
        QCOMPARE(w.width() - (w.lbl_res()->geometry().right() + 1), expected[kCount - 1].margin);
        QVERIFY(w.lbl_res()->x() - (row[kCount - 2]->geometry().right() + 1) >
                expected[kCount - 2].margin + expected[kCount - 1].margin);
        // 5 pixels of space above and below the row.
        int top = w.height();
        int bottom = 0;
        for (QWidget* control : row) {
            top = std::min(top, control->y());
            bottom = std::max(bottom, control->geometry().bottom() + 1);
        }
        QCOMPARE(top - (w.tree()->geometry().bottom() + 1), 5);
        QCOMPARE(w.height() - bottom, 5);
    }

    void controls_look_and_act_as_their_table_says() {
        krv::ui::MainWindow w;
        w.build_contents();
        std::vector<std::string> called;
        w.set_events(krv::view::MainWindowEvents{
            [&] { called.push_back("close"); },
            [&] { called.push_back("refresh"); },
            [&] { called.push_back("restore"); },
            [&] { called.push_back("quit"); },
            [&] { called.push_back("hotkey settings"); },
            [&](int index) { called.push_back("desktop " + std::to_string(index)); },
        });

        const struct {
            QPushButton* button;
            const char* action;
        } buttons[] = {
            {w.refresh_button(), "refresh"},
            {w.restore_button(), "restore"},
            {w.quit_button(), "quit"},
            {w.hotkeys_button(), "hotkey settings"},
        };
        for (const auto& b : buttons) {
            called.clear();
            b.button->click();
            QCOMPARE(called, std::vector<std::string>{b.action});
        }

        // Only the user's pick calls the selector's action, also a pick of the entry already chosen.
        w.set_desktop_labels({"A", "B"}, 1);
        called.clear();
        QVERIFY(!w.combo()->isEditable());
        w.combo()->setCurrentIndex(0);
        QVERIFY(called.empty());
        emit w.combo()->activated(0);
        QCOMPARE(called, std::vector<std::string>{"desktop 0"});

        QCOMPARE(w.quit_button()->palette().color(QPalette::ButtonText), QColor(Qt::red));
        QCOMPARE(w.lbl_res()->palette().color(QPalette::WindowText), QColor(Qt::blue));
        QCOMPARE(w.contact()->text(), QString::fromUtf8(krv::view::kContactAddress.data()));
        QVERIFY(w.contact()->isReadOnly());
        QVERIFY(!w.contact()->hasFrame());
        QCOMPARE(w.contact()->alignment(), Qt::AlignCenter);
        QCOMPARE(w.contact()->width(), w.contact()->fontMetrics().averageCharWidth() * 16);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
