// Editing in the list: presses on the Keep and Pin cells, the in-place editor and its commit rules.
#include <QHeaderView>

#include "app_fixture.h"

using krv::uitest::AppHarness;
using krv::uitest::layout_file;
using krv::uitest::layout_row;
using krv::uitest::read_file;

namespace {

QWidget* viewport(AppHarness& h) {
    return h.root.tree->viewport();
}

// What the window system delivers for a double click: press and release, then the double click (which
// stands in for the second press) and its release.
void double_click(AppHarness& h, QPoint pos) {
    QTest::mouseClick(viewport(h), Qt::LeftButton, {}, pos);
    QTest::mouseDClick(viewport(h), Qt::LeftButton, {}, pos);
}

}  // namespace

class ListEditingTest : public QObject {
    Q_OBJECT

  private slots:
    void press_on_keep_toggles_and_saves_press_on_process_only_selects() {
        AppHarness h;
        h.open("notepad.exe", "notes", {10, 20, 410, 320});
        h.start();
        h.show_for_input();
        const auto row = *h.row_of("notes");
        const auto record = h.app->view_map.at(row);
        const QString file = h.layout_path();

        QTest::mouseClick(viewport(h), Qt::LeftButton, {}, h.cell_centre(row, krv::uitest::kProcessCol));
        QVERIFY(!record->keep);
        QVERIFY(!QFile::exists(file));
        QVERIFY(h.root.tree->topLevelItem(0)->isSelected());

        QTest::mouseClick(viewport(h), Qt::LeftButton, {}, h.cell_centre(row, krv::uitest::kKeepCol));
        QVERIFY(record->keep);
        QCOMPARE(h.root.tree->cell_text(row, krv::uitest::kKeepCol), std::string("☑"));
        QCOMPARE(h.root.tree->topLevelItem(0)->background(0).color(), QColor("#E6F2FF"));
        // The rectangle of the last refresh is what is remembered.
        QCOMPARE(read_file(file), layout_file({layout_row("notepad.exe", "notes", 10, 20, 400, 300)}));
        QCOMPARE(h.app->wm.saved_settings.size(), std::size_t{1});
    }

    void clearing_keep_of_a_closed_window_drops_it_from_the_file_at_once() {
        AppHarness h;
        const QString file = h.layout_path();
        krv::uitest::write_file(file, layout_file({layout_row("gone.exe", "closed", 1, 2, 300, 200),
                                                   layout_row("kept.exe", "stays", 3, 4, 300, 200)}));
        h.start();
        h.show_for_input();
        const auto row = *h.row_of("closed");

        QTest::mouseClick(viewport(h), Qt::LeftButton, {}, h.cell_centre(row, krv::uitest::kKeepCol));
        QCOMPARE(read_file(file), layout_file({layout_row("kept.exe", "stays", 3, 4, 300, 200)}));
        // Still listed, unkept and without highlight, until the next refresh forgets it.
        QCOMPARE(h.root.tree->cell_text(row, krv::uitest::kKeepCol), std::string("☐"));
        QVERIFY(!h.root.tree->row_keeps(row));
        h.app->refresh_data();
        QVERIFY(!h.row_of("closed"));
    }

    void double_click_toggles_keep_once_and_opens_no_editor_outside_the_editable_cells() {
        AppHarness h;
        h.open("notepad.exe", "notes");
        h.start();
        h.show_for_input();
        const auto row = *h.row_of("notes");
        const auto record = h.app->view_map.at(row);

        double_click(h, h.cell_centre(row, krv::uitest::kKeepCol));
        QVERIFY(record->keep);
        QVERIFY(h.root.tree->editor() == nullptr);

        double_click(h, h.cell_centre(row, krv::uitest::kProcessCol));
        QVERIFY(record->keep);
        QVERIFY(h.root.tree->editor() == nullptr);
    }

    void pin_cell_pins_live_windows_and_leaves_failures_unchanged() {
        AppHarness h;
        krv::uitest::write_file(h.layout_path(),
                                layout_file({layout_row("gone.exe", "closed", 0, 0, 100, 100)}));
        const auto hwnd = h.open("live.exe", "open");
        h.start();
        h.show_for_input();

        const auto live = *h.row_of("open");
        QTest::mouseClick(viewport(h), Qt::LeftButton, {}, h.cell_centre(live, krv::uitest::kPinCol));
        QVERIFY(h.app->view_map.at(live)->is_pinned);
        QVERIFY(h.world.window(hwnd)->pinned);
        QCOMPARE(h.root.tree->cell_text(live, krv::uitest::kPinCol), std::string("📌"));

        // A remembered window that is not open: the service gets handle 0 and refuses it.
        const auto closed = *h.row_of("closed");
        const std::string before = read_file(h.layout_path());
        QTest::mouseClick(viewport(h), Qt::LeftButton, {}, h.cell_centre(closed, krv::uitest::kPinCol));
        const auto pins = h.world.calls("pin_window");
        QCOMPARE(pins.back().hwnd, krv::platform::kNoWindow);
        QVERIFY(!pins.back().ok);
        QVERIFY(!h.app->view_map.at(closed)->is_pinned);
        QCOMPARE(h.root.tree->cell_text(closed, krv::uitest::kPinCol), std::string(""));
        QCOMPARE(read_file(h.layout_path()), before);
    }

    void return_commits_by_the_integer_rule_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("shown");
        QTest::newRow("negative left") << krv::uitest::kLeftCol << "-300" << true << "-300";
        QTest::newRow("blanks around") << krv::uitest::kLeftCol << " 42 " << true << "42";
        QTest::newRow("full-width digits")
            << krv::uitest::kLeftCol << QString::fromUtf8("４２") << true << "42";
        QTest::newRow("zero height") << 8 << "0" << true << "0";
        QTest::newRow("decimal point") << krv::uitest::kLeftCol << "12.5" << false << "10";
        QTest::newRow("letters") << 6 << "abc" << false << "20";
        QTest::newRow("empty") << 7 << "" << false << "400";
        QTest::newRow("beyond int") << krv::uitest::kLeftCol << "99999999999" << false << "10";
        QTest::newRow("title as typed") << krv::uitest::kTitleCol << " new title " << true << " new title ";
        QTest::newRow("empty title") << krv::uitest::kTitleCol << "" << true << "";
    }

    void return_commits_by_the_integer_rule() {
        QFETCH(int, position);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, shown);

        AppHarness h;
        h.start_with_layout({layout_row("app.exe", "win", 10, 20, 400, 300)});
        h.show_for_input();
        const auto row = *h.row_of("win");
        const QString file = h.layout_path();
        QFile::remove(file);

        double_click(h, h.cell_centre(row, position));
        auto* editor = h.root.tree->editor();
        QVERIFY(editor != nullptr);
        QVERIFY(editor->hasFocus());
        QCOMPARE(editor->selectedText(), editor->text());
        QCOMPARE(editor->geometry(), *h.root.tree->cell_rect(row, position));
        editor->setText(typed);
        QTest::keyClick(editor, Qt::Key_Return);

        QVERIFY(h.root.tree->editor() == nullptr);
        QCOMPARE(QString::fromStdString(h.root.tree->cell_text(row, position)), shown);
        QCOMPARE(QFile::exists(file), accepted);
        if (accepted) {
            QCOMPARE(QString::fromStdString(h.app->view_map.at(row)->title),
                     position == krv::uitest::kTitleCol ? shown : QString("win"));
        }
    }

    void return_on_unchanged_text_still_saves() {
        AppHarness h;
        h.start_with_layout({layout_row("app.exe", "win", 10, 20, 400, 300)});
        h.show_for_input();
        QFile::remove(h.layout_path());
        const auto row = *h.row_of("win");
        double_click(h, h.cell_centre(row, krv::uitest::kLeftCol));
        QTest::keyClick(h.root.tree->editor(), Qt::Key_Return);
        QCOMPARE(read_file(h.layout_path()), layout_file({layout_row("app.exe", "win", 10, 20, 400, 300)}));
    }

    void focus_loss_and_other_rows_discard_the_edit() {
        AppHarness h;
        h.start_with_layout({layout_row("a.exe", "first", 10, 20, 400, 300),
                             layout_row("b.exe", "second", 30, 40, 400, 300)});
        h.show_for_input();
        const auto first = *h.row_of("first");
        const auto second = *h.row_of("second");

        double_click(h, h.cell_centre(first, krv::uitest::kLeftCol));
        QTest::keyClicks(h.root.tree->editor(), "777");
        // A press on another row takes the focus to the list: the editor goes, its text with it.
        QTest::mouseClick(viewport(h), Qt::LeftButton, {}, h.cell_centre(second, krv::uitest::kTitleCol));
        QVERIFY(h.root.tree->editor() == nullptr);
        QCOMPARE(h.app->view_map.at(first)->left, 10);
        QCOMPARE(h.root.tree->cell_text(first, krv::uitest::kLeftCol), std::string("10"));
    }

    void a_rebuild_under_an_open_editor_makes_return_change_nothing() {
        AppHarness h;
        h.start_with_layout({layout_row("a.exe", "first", 10, 20, 400, 300)});
        h.show_for_input();
        const auto row = *h.row_of("first");
        const auto record = h.app->view_map.at(row);
        QFile::remove(h.layout_path());

        double_click(h, h.cell_centre(row, krv::uitest::kLeftCol));
        h.root.tree->editor()->setText("5");
        h.app->refresh_data();  // as the monitor does after a desktop switch
        QVERIFY(h.root.tree->editor() != nullptr);
        QTest::keyClick(h.root.tree->editor(), Qt::Key_Return);

        QVERIFY(h.root.tree->editor() == nullptr);
        QCOMPARE(record->left, 10);
        QCOMPARE(h.app->view_map.begin()->second->left, 10);
        QVERIFY(!QFile::exists(h.layout_path()));
    }
};

QTEST_MAIN(ListEditingTest)
#include "list_editing_test.moc"
