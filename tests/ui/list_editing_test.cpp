// Editing in the list: presses on the Keep and Pin cells, the in-place editor and its commit rules.
#include <QHeaderView>

#include <filesystem>

#include "app_fixture.h"
#include "support/captured_reports.h"

using krv::uitest::AppHarness;
using krv::uitest::layout_bytes;
using krv::uitest::layout_row;
using krv::uitest::read_bytes;
using krv::uitest::write_layout;
using krv::view::kKeepPosition;
using krv::view::kLeftPosition;
using krv::view::kPinPosition;
using krv::view::kProcessPosition;
using krv::view::kTitlePosition;
namespace fs = std::filesystem;

namespace {

// Mouse input of a Qt scroll area arrives at its viewport, so presses sent to the tree widget
// itself would not reach the cells.
QWidget* viewport(AppHarness& h) {
    return h.root.tree()->viewport();
}

// What the window system delivers for a double click: press and release, then the double click (which
// stands in for the second press) and its release.
void double_click(AppHarness& h, QPoint pos) {
    QTest::mouseClick(viewport(h), Qt::LeftButton, {}, pos);
    QTest::mouseDClick(viewport(h), Qt::LeftButton, {}, pos);
}

}  // namespace

// Qt Test runs each private slot as a test, and each test body builds its own AppHarness, so no
// window, record or file carries over between them. Most tests prepare windows or a layout file,
// start the application, send input to the list and then compare several results of the same
// action: the record in view_map(), the text of the cell and the bytes of the layout file. A
// change that reaches only one of these makes the test fail.
class ListEditingTest : public QObject {
    Q_OBJECT

  private slots:
    void press_on_keep_toggles_and_saves_press_on_process_only_selects() {
        AppHarness h;
        // The rectangle is given by its edges: 10 to 410 and 20 to 320 give the width 400 and
        // height 300 expected in the saved row below.
        h.open("notepad.exe", "notes", {10, 20, 410, 320});
        h.start();
        h.show_for_input();
        const auto row = *h.row_of("notes");
        const auto record = h.app->view_map().at(row);
        const std::string file = h.layout_path();

        // This press has to come before the one on Keep: the file does not exist yet, so its
        // absence afterwards shows that selecting a row saves nothing.
        QTest::mouseClick(viewport(h), Qt::LeftButton, {}, h.cell_centre(row, kProcessPosition));
        QVERIFY(!record->keep);
        QVERIFY(!fs::exists(file));
        QVERIFY(h.is_selected(row));

        QTest::mouseClick(viewport(h), Qt::LeftButton, {}, h.cell_centre(row, kKeepPosition));
        QVERIFY(record->keep);
        QCOMPARE(h.cell_text(row, kKeepPosition), std::string("☑"));
        QCOMPARE(h.cell_index(row, kKeepPosition).data(Qt::BackgroundRole).value<QBrush>().color(),
                 QColor("#E6F2FF"));
        // The rectangle of the last refresh is what is remembered.
        QCOMPARE(read_bytes(file), layout_bytes({layout_row("notepad.exe", "notes", 10, 20, 400, 300)}));
        QCOMPARE(h.app->window_manager().saved_settings().size(), std::size_t{1});
    }

    void clearing_keep_of_a_closed_window_drops_it_from_the_file_at_once() {
        AppHarness h;
        const std::string file = h.layout_path();
        // The layout must be on disk before start(), which loads it. Neither window is opened
        // here, so both rows come from the file alone.
        write_layout(file, {layout_row("gone.exe", "closed", 1, 2, 300, 200),
                            layout_row("kept.exe", "stays", 3, 4, 300, 200)});
        h.start();
        h.show_for_input();
        const auto row = *h.row_of("closed");

        QTest::mouseClick(viewport(h), Qt::LeftButton, {}, h.cell_centre(row, kKeepPosition));
        // The file is read before refresh_data() runs, so the missing row can only be the work of
        // the press.
        QCOMPARE(read_bytes(file), layout_bytes({layout_row("kept.exe", "stays", 3, 4, 300, 200)}));
        // Still listed, unkept and without highlight, until the next refresh forgets it.
        QCOMPARE(h.cell_text(row, kKeepPosition), std::string("☐"));
        QVERIFY(!h.row_keeps(row));
        h.app->refresh_data();
        QVERIFY(!h.row_of("closed"));
    }

    void double_click_toggles_keep_once_and_opens_no_editor_outside_the_editable_cells() {
        AppHarness h;
        h.open("notepad.exe", "notes");
        h.start();
        h.show_for_input();
        const auto row = *h.row_of("notes");
        const auto record = h.app->view_map().at(row);

        // The window starts unkept and a double click holds two presses. If both toggled, keep
        // would go from false to true and back to false, so true here means that exactly one
        // counted.
        double_click(h, h.cell_centre(row, kKeepPosition));
        QVERIFY(record->keep);
        QVERIFY(h.root.tree()->editor() == nullptr);

        double_click(h, h.cell_centre(row, kProcessPosition));
        QVERIFY(record->keep);
        QVERIFY(h.root.tree()->editor() == nullptr);
    }

    // The live window is remembered unpinned, so the save that follows the press must rewrite the file.
    void pin_cell_pins_live_windows_saves_and_leaves_failures_unchanged() {
        AppHarness h;
        write_layout(h.layout_path(), {layout_row("gone.exe", "closed", 0, 0, 100, 100),
                                       layout_row("live.exe", "open", 100, 100, 640, 480)});
        const auto hwnd = h.open("live.exe", "open");
        h.start();
        h.show_for_input();

        // Four places must agree after the press: the record, the simulated window, the cell and
        // the file.
        const auto live = *h.row_of("open");
        QTest::mouseClick(viewport(h), Qt::LeftButton, {}, h.cell_centre(live, kPinPosition));
        QVERIFY(h.app->view_map().at(live)->is_pinned);
        QVERIFY(h.world.window(hwnd)->pinned);
        QCOMPARE(h.cell_text(live, kPinPosition), std::string("📌"));
        // The whole file is compared, so the row of the closed window must also survive the save,
        // in its old position. Only the last argument, true, marks the live row as pinned.
        QCOMPARE(read_bytes(h.layout_path()),
                 layout_bytes({layout_row("gone.exe", "closed", 0, 0, 100, 100),
                               layout_row("live.exe", "open", 100, 100, 640, 480, 1, true)}));

        // A remembered window that is not open: the service gets handle 0 and refuses it.
        const auto closed = *h.row_of("closed");
        // Taken after the successful pin, so it already holds the pinned live row. Equal bytes
        // later show that the refused press left the content alone.
        const std::string before = read_bytes(h.layout_path());
        QTest::mouseClick(viewport(h), Qt::LeftButton, {}, h.cell_centre(closed, kPinPosition));
        // The list also holds the earlier call for the live window, so the refused attempt is its
        // last entry.
        const auto pins = h.world.calls("pin_window");
        QCOMPARE(pins.back().hwnd, krv::platform::kNoWindow);
        QVERIFY(!pins.back().ok);
        QVERIFY(!h.app->view_map().at(closed)->is_pinned);
        QCOMPARE(h.cell_text(closed, kPinPosition), std::string(""));
        QCOMPARE(read_bytes(h.layout_path()), before);

        // Unpinning goes through the service as well, and is saved.
        QTest::mouseClick(viewport(h), Qt::LeftButton, {}, h.cell_centre(live, kPinPosition));
        QVERIFY(!h.world.window(hwnd)->pinned);
        QCOMPARE(read_bytes(h.layout_path()),
                 layout_bytes({layout_row("gone.exe", "closed", 0, 0, 100, 100),
                               layout_row("live.exe", "open", 100, 100, 640, 480)}));
    }

    // A save that cannot even read the screen's size reports it as a failed save and writes nothing.
    void a_save_without_the_screen_size_is_reported() {
        AppHarness h;
        h.open("notepad.exe", "notes");
        h.start();
        // Capturing begins only after start(), and the failure is set after it too, so the single
        // line expected below belongs to the toggle and not to startup.
        krv::test::CapturedReports reports;
        h.world.fail_call("virtual_screen_size");
        // Called on the application directly, with no mouse press, so the window need not be shown
        // for input.
        h.app->toggle_keep(*h.row_of("notes"));
        const auto lines = reports.take();
        QCOMPARE(lines.size(), std::size_t{1});
        QVERIFY(QString::fromStdString(lines.front()).startsWith("Error saving data: virtual_screen_size"));
        QCOMPARE(h.files(), std::vector<std::string>{});
    }

    // Qt Test pairs this function with the test of the same name without "_data" and runs that
    // test once per row. Column names and types must match its QFETCH lines.
    void return_commits_by_the_integer_rule_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        // For refused text this is the value from before the edit: "12.5" in the left column
        // leaves 10, and an empty width leaves 400.
        QTest::addColumn<QString>("shown");
        // The conversion rule itself is covered where it lives (the view module's tests); these rows follow
        // typed text through the editor, Qt's text included, to the row and the file.
        QTest::newRow("negative left") << kLeftPosition << "-300" << true << "-300";
        QTest::newRow("full-width digits") << kLeftPosition << QString::fromUtf8("４２") << true << "42";
        QTest::newRow("zero height") << krv::view::kHeightPosition << "0" << true << "0";
        QTest::newRow("decimal point") << kLeftPosition << "12.5" << false << "10";
        QTest::newRow("empty width") << krv::view::kWidthPosition << "" << false << "400";
        // The largest 32-bit int is 2147483647, so this text is all digits and still has to be
        // refused.
        QTest::newRow("beyond int") << kLeftPosition << "99999999999" << false << "10";
        QTest::newRow("title as typed") << kTitlePosition << " new title " << true << " new title ";
        QTest::newRow("empty title") << kTitlePosition << "" << true << "";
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
        const std::string file = h.layout_path();
        // The starting layout is removed so that the file's existence after Return tells whether a
        // save took place. Left in place, it would make every refused row fail.
        fs::remove(file);

        double_click(h, h.cell_centre(row, position));
        auto* editor = h.root.tree()->editor();
        QVERIFY(editor != nullptr);
        QVERIFY(editor->hasFocus());
        // All of the text is selected when the editor opens, so typing replaces the old value
        // instead of adding to it.
        QCOMPARE(editor->selectedText(), editor->text());
        QCOMPARE(editor->geometry(), *h.cell_rect(row, position));
        // The text is set in one step, without key events, which also covers the empty text and
        // the full-width digits.
        editor->setText(typed);
        QTest::keyClick(editor, Qt::Key_Return);

        // The tree is asked again because the local pointer may be dangling once Return has ended
        // the edit.
        QVERIFY(h.root.tree()->editor() == nullptr);
        QCOMPARE(QString::fromStdString(h.cell_text(row, position)), shown);
        QCOMPARE(fs::exists(file), accepted);
        // An edit of a number must leave the title "win" alone, while an edit of the title must
        // store it exactly, with its outer spaces or empty.
        if (accepted) {
            QCOMPARE(QString::fromStdString(h.app->view_map().at(row)->title),
                     position == kTitlePosition ? shown : QString("win"));
        }
    }

    void return_on_unchanged_text_still_saves() {
        AppHarness h;
        h.start_with_layout({layout_row("app.exe", "win", 10, 20, 400, 300)});
        h.show_for_input();
        // The bytes expected at the end equal the starting layout, so without this removal the
        // test would pass even if Return saved nothing.
        fs::remove(h.layout_path());
        const auto row = *h.row_of("win");
        double_click(h, h.cell_centre(row, kLeftPosition));
        QTest::keyClick(h.root.tree()->editor(), Qt::Key_Return);
        QCOMPARE(read_bytes(h.layout_path()), layout_bytes({layout_row("app.exe", "win", 10, 20, 400, 300)}));
    }

    void focus_loss_and_other_rows_discard_the_edit() {
        AppHarness h;
        h.start_with_layout({layout_row("a.exe", "first", 10, 20, 400, 300),
                             layout_row("b.exe", "second", 30, 40, 400, 300)});
        h.show_for_input();
        const auto first = *h.row_of("first");
        const auto second = *h.row_of("second");

        double_click(h, h.cell_centre(first, kLeftPosition));
        // The keys replace the selected "10", so a commit by mistake would show as 777 in the
        // checks below.
        QTest::keyClicks(h.root.tree()->editor(), "777");
        // A press on another row takes the focus to the list: the editor goes, its text with it.
        QTest::mouseClick(viewport(h), Qt::LeftButton, {}, h.cell_centre(second, kTitlePosition));
        QVERIFY(h.root.tree()->editor() == nullptr);
        QCOMPARE(h.app->view_map().at(first)->left, 10);
        QCOMPARE(h.cell_text(first, kLeftPosition), std::string("10"));
    }

    void a_rebuild_under_an_open_editor_makes_return_change_nothing() {
        AppHarness h;
        h.start_with_layout({layout_row("a.exe", "first", 10, 20, 400, 300)});
        h.show_for_input();
        const auto row = *h.row_of("first");
        // Held from before the refresh, so that the old record and the one in the rebuilt map can
        // both be checked for the unchanged 10.
        const auto record = h.app->view_map().at(row);
        fs::remove(h.layout_path());

        double_click(h, h.cell_centre(row, kLeftPosition));
        // A valid integer, so the integer rule cannot be the reason why Return changes nothing.
        h.root.tree()->editor()->setText("5");
        h.app->refresh_data();  // as the monitor does after a desktop switch
        QVERIFY(h.root.tree()->editor() != nullptr);
        QTest::keyClick(h.root.tree()->editor(), Qt::Key_Return);

        QVERIFY(h.root.tree()->editor() == nullptr);
        QCOMPARE(record->left, 10);
        // The row key dates from before the rebuild, so the only entry is reached through begin()
        // instead.
        QCOMPARE(h.app->view_map().begin()->second->left, 10);
        QVERIFY(!fs::exists(h.layout_path()));
    }
};

// Supplies main(), which creates the application object and runs the slots. The include after it
// brings in the meta-object code that Q_OBJECT needs for a class defined in a .cpp file; without
// it the program does not link.
QTEST_MAIN(ListEditingTest)
#include "list_editing_test.moc"
