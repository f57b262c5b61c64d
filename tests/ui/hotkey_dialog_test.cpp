// The hotkey settings dialog in the application over the simulated world: where it opens, what its
// fields start with, what "登録" and "削除" do to the table, the file and every open list, and the
// values its process and title drop-downs offer.
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>

#include <filesystem>

#include <string>
#include <vector>

#include "app_fixture.h"
#include "hotkeys/hotkey_file.h"
#include "support/files.h"
#include "support/layout_rows.h"
#include "ui/qt/hotkey_dialog.h"

using krv::platform::Rect;
using krv::ui::HotkeyDialog;
using krv::uitest::AppHarness;

namespace {

using Row = std::vector<QString>;

std::vector<HotkeyDialog*> dialogs(AppHarness& h) {
    return h.dialogs();
}

HotkeyDialog* open_dialog(AppHarness& h) {
    const std::size_t before = dialogs(h).size();
    h.root.hotkeys_button()->click();
    const std::vector<HotkeyDialog*> now = dialogs(h);
    return now.size() == before + 1 ? now.back() : nullptr;
}

std::vector<Row> list_rows(const HotkeyDialog& d) {
    std::vector<Row> rows;
    for (int r = 0; r < d.list()->topLevelItemCount(); ++r) {
        Row row;
        for (int c = 0; c < d.list()->columnCount(); ++c)
            row.push_back(d.list()->topLevelItem(r)->text(c));
        rows.push_back(row);
    }
    return rows;
}

std::vector<QString> values(const QComboBox* combo) {
    std::vector<QString> out;
    for (int i = 0; i < combo->count(); ++i)
        out.push_back(combo->itemText(i));
    return out;
}

void write_hotkeys(AppHarness& h, const std::string& json) {
    krv::test::write_bytes(h.scratch.file(krv::hotkeys::kHotkeyFileName), json);
}

std::string hotkey_file(AppHarness& h) {
    return krv::test::read_bytes(h.scratch.file(krv::hotkeys::kHotkeyFileName));
}

void set_fields(HotkeyDialog& d, const char* mod, const char* key, const char* desk, const std::string& proc,
                const std::string& title, const char* send) {
    d.cb_mod()->setCurrentText(mod);
    d.cb_key()->setCurrentText(key);
    d.cb_desk()->setCurrentText(desk);
    d.cb_proc()->setEditText(QString::fromStdString(proc));
    d.cb_title()->setEditText(QString::fromStdString(title));
    d.cb_send()->setCurrentText(send);
}

}  // namespace

class HotkeyDialogTest : public QObject {
    Q_OBJECT

  private slots:
    // Centred on the main window's frame with each half rounded down, so a main window narrower or
    // lower than the dialog puts it at negative offsets.
    void opens_centred_on_the_main_window_rounding_down() {
        const struct {
            QRect main;
            QPoint dialog;
        } cases[] = {
            {{100, 100, 900, 500}, {250, 150}},  // the main window's default size
            {{0, 0, 599, 500}, {-1, 50}},
            {{0, 0, 900, 399}, {150, -1}},
            {{-30, 10, 600, 400}, {-30, 10}},
        };
        for (const auto& c : cases) {
            AppHarness h;
            h.start();
            h.root.move(c.main.topLeft());
            h.root.resize(c.main.size());
            HotkeyDialog* d = open_dialog(h);
            QVERIFY(d != nullptr);
            QCOMPARE(d->pos(), c.dialog);
            QCOMPARE(d->size(), QSize(600, 400));
            QCOMPARE(d->windowTitle(), QString::fromUtf8("ホットキー設定"));
            QVERIFY(d->isWindow());
            QVERIFY(!d->isModal());
        }
    }

    // The read-only drop-downs offer their tables in order and start at the defaults; "登録" with
    // every default and empty texts gives the bare F13 entry, written to the file in full.
    void defaults_add_the_bare_f13_entry() {
        AppHarness h;
        h.start();
        HotkeyDialog* d = open_dialog(h);
        QVERIFY(d != nullptr);
        QCOMPARE(d->cb_mod()->count(), 12);
        QCOMPARE(d->cb_key()->count(), 68);
        QCOMPARE(values(d->cb_desk()).front(), QString("Current"));
        QCOMPARE(values(d->cb_desk()).back(), QString("10"));
        QCOMPARE(d->cb_send()->count(), 11);
        QVERIFY(!d->cb_mod()->isEditable() && !d->cb_key()->isEditable() && !d->cb_desk()->isEditable() &&
                !d->cb_send()->isEditable());
        QVERIFY(d->cb_proc()->isEditable() && d->cb_title()->isEditable());
        QCOMPARE(d->list()->topLevelItemCount(), 0);

        d->add_button()->click();
        QCOMPARE(list_rows(*d), (std::vector<Row>{{"None", "F13", "Current", "", "", "None"}}));
        QCOMPARE(hotkey_file(h), std::string("[\r\n  [\r\n    0,\r\n    124,\r\n    \"\",\r\n    \"\",\r\n"
                                             "    0,\r\n    \"None\"\r\n  ]\r\n]"));
    }

    // "登録" replaces the entry of the same combination in place, whatever else differs, and
    // appends any other; the fields keep what was typed.
    void add_replaces_the_same_combination_in_place() {
        AppHarness h;
        write_hotkeys(h, R"([[2,124,"a","",0,"None"],[1,65,"b","t",2,"Ctrl+Tab"],[4,9,"c",""]])");
        h.start();
        HotkeyDialog* d = open_dialog(h);
        QVERIFY(d != nullptr);

        set_fields(*d, "Alt", "A", "3", "  term  ", "ログ", "Ctrl+9");
        d->add_button()->click();
        set_fields(*d, "Win+Shift", "Down", "Current", "x", "", "Ctrl+1");
        d->add_button()->click();
        QCOMPARE(list_rows(*d), (std::vector<Row>{
                                    {"Ctrl", "F13", "Current", "a", "", "None"},
                                    {"Alt", "A", "3", "  term  ", QString::fromUtf8("ログ"), "Ctrl+9"},
                                    {"Shift", "Tab", "Current", "c", "", "None"},
                                    {"Win+Shift", "Down", "Current", "x", "", "Ctrl+1"},
                                }));
        QCOMPARE(d->cb_proc()->currentText(), QString("x"));
        // The entry read with four fields is written back with four.
        QCOMPARE(krv::hotkeys::parse_hotkeys(hotkey_file(h)), h.app->hotkey_table().entries());
        QVERIFY(hotkey_file(h).find("\"c\",\r\n    \"\"\r\n  ]") != std::string::npos);
    }

    // "削除" takes the topmost selected row only, and nothing without a selection.
    void delete_takes_the_topmost_selected_row() {
        AppHarness h;
        write_hotkeys(h, R"([[0,112,"p1",""],[0,113,"p2",""],[0,114,"p3",""],[0,115,"p4",""]])");
        h.start();
        HotkeyDialog* d = open_dialog(h);
        QVERIFY(d != nullptr);
        const std::string before = hotkey_file(h);

        d->delete_button()->click();
        QCOMPARE(d->list()->topLevelItemCount(), 4);
        QCOMPARE(hotkey_file(h), before);

        d->list()->topLevelItem(3)->setSelected(true);  // row 4, selected first
        d->list()->topLevelItem(1)->setSelected(true);  // row 2
        d->delete_button()->click();
        std::vector<QString> procs;
        for (const Row& row : list_rows(*d))
            procs.push_back(row[3]);
        QCOMPARE(procs, (std::vector<QString>{"p1", "p3", "p4"}));
        QCOMPARE(krv::hotkeys::parse_hotkeys(hotkey_file(h)).size(), std::size_t{3});
    }

    // Names the tables do not have, and entries of another shape, show "?" where a value cannot be
    // named; the defaults fill what a short entry lacks.
    void cells_of_unnamed_values_and_other_shapes() {
        AppHarness h;
        write_hotkeys(h, R"([[16,124,"a","b"],[2,255,"a","b",7],[2,124,"a","b",0,"Ctrl+0"],)"
                         R"([2,112],["x",112,"p","t",0,"None"],[2,113,"p","t",0,"None",1]])");
        h.start();
        HotkeyDialog* d = open_dialog(h);
        QVERIFY(d != nullptr);
        QCOMPARE(list_rows(*d), (std::vector<Row>{
                                    {"?", "F13", "Current", "a", "b", "None"},
                                    {"Ctrl", "?", "7", "a", "b", "None"},
                                    {"Ctrl", "F13", "Current", "a", "b", "Ctrl+0"},
                                    {"Ctrl", "F1", "Current", "?", "?", "None"},
                                    {"?", "F1", "Current", "p", "t", "None"},
                                    {"Ctrl", "F2", "Current", "p", "t", "None"},
                                }));
    }

    // Process and title start from the main window's first selected row, also when the heading sort
    // has moved the rows since, and also for a remembered window that is not open.
    void prefill_from_the_first_selected_row() {
        struct Case {
            const char* name;
            std::vector<std::string> select;  // titles of the rows to select
            bool sort_first;
            std::string process;
            std::string title;
        };
        const std::vector<Case> cases = {
            {"none selected", {}, false, "", ""},
            {"one", {"beta"}, false, "zed.exe", "beta"},
            {"two: the upper one", {"beta", "alpha"}, false, "ant.exe", "alpha"},
            {"kept through a sort", {"beta", "gone"}, true, "zed.exe", "beta"},
            {"remembered, not open", {"gone"}, false, "old.exe", "gone"},
        };
        for (const Case& c : cases) {
            AppHarness h;
            h.start_with_layout({krv::test::layout_row("old.exe", "gone", 1, 2, 300, 200)});
            h.open("ant.exe", "alpha");
            h.open("zed.exe", "beta");
            h.app->refresh_data();
            for (const std::string& title : c.select) {
                QVERIFY2(h.row_of(title).has_value(), c.name);
                h.select(*h.row_of(title));
            }
            if (c.sort_first) {
                h.app->sort_tree("Title", false);  // from "gone", "alpha", "beta" to "alpha", "beta", "gone"
                QCOMPARE(h.selected_rows().size(), std::size_t{2});
            }
            HotkeyDialog* d = open_dialog(h);
            QVERIFY(d != nullptr);
            QVERIFY2(d->cb_proc()->currentText() == QString::fromStdString(c.process), c.name);
            QVERIFY2(d->cb_title()->currentText() == QString::fromStdString(c.title), c.name);
        }
    }

    // The process drop-down offers the candidate windows' process names, each once, in code-point
    // order; the title drop-down the titles of the process named in full, any case. Neither touches
    // the text in its field, and an unmatched process empties the title values on leaving the field.
    void process_and_title_values() {
        AppHarness h;
        h.open("zed.exe", "z1");
        h.open("Zed.exe", "Z2");
        h.open("ant.exe", "a1");
        h.open("ant.exe", "a2");
        h.open("ant.exe", "");
        const auto hidden = h.open("ant.exe", "hidden");
        h.world.set_minimized(hidden, true);
        h.start();
        HotkeyDialog* d = open_dialog(h);
        QVERIFY(d != nullptr);
        d->cb_proc()->setEditText("typed");

        QTest::mouseClick(d->cb_proc()->lineEdit(), Qt::LeftButton);
        const std::vector<QString> procs = values(d->cb_proc());
        QCOMPARE(std::vector<QString>(procs.begin(), procs.begin() + 1), std::vector<QString>{"Zed.exe"});
        QVERIFY(std::is_sorted(procs.begin(), procs.end()));
        QCOMPARE(std::count(procs.begin(), procs.end(), QString("ant.exe")), 1);
        QCOMPARE(d->cb_proc()->currentText(), QString("typed"));

        d->cb_proc()->setEditText("ANT.EXE");
        d->cb_title()->setEditText("kept");
        QTest::mouseClick(d->cb_title()->lineEdit(), Qt::LeftButton);
        std::vector<QString> titles = values(d->cb_title());
        std::sort(titles.begin(), titles.end());
        QCOMPARE(titles, (std::vector<QString>{"a1", "a2"}));
        QCOMPARE(d->cb_title()->currentText(), QString("kept"));

        d->cb_proc()->setEditText("ant");  // a part of the name: no titles
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(d->cb_proc(), &leave);
        QCOMPARE(d->cb_title()->count(), 0);
        QCOMPARE(d->cb_title()->currentText(), QString("kept"));
    }

    // Every open dialog shows the table after a change made in any of them, so a row always deletes
    // the entry it shows.
    void every_open_dialog_follows_each_change() {
        AppHarness h;
        write_hotkeys(h, R"([[0,112,"p1",""],[0,113,"p2",""]])");
        h.start();
        HotkeyDialog* first = open_dialog(h);
        HotkeyDialog* second = open_dialog(h);
        QVERIFY(first != nullptr && second != nullptr && first != second);

        first->list()->topLevelItem(0)->setSelected(true);
        first->delete_button()->click();
        QCOMPARE(list_rows(*second), list_rows(*first));
        second->list()->topLevelItem(0)->setSelected(true);  // shows p2
        second->delete_button()->click();
        QCOMPARE(first->list()->topLevelItemCount(), 0);
        QCOMPARE(hotkey_file(h), std::string("[]"));

        set_fields(*second, "Ctrl", "A", "Current", "p3", "", "None");
        second->add_button()->click();
        QCOMPARE(list_rows(*first), list_rows(*second));
        QCOMPARE(first->list()->topLevelItemCount(), 1);
    }

    // A table that cannot be written shows a red line under the list, gone once a save goes through.
    void a_failed_save_shows_under_the_list() {
        AppHarness h;
        write_hotkeys(h, "[]");
        h.start();
        HotkeyDialog* d = open_dialog(h);
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QVERIFY(!d->problem()->isVisible());

        const std::string file = h.scratch.file(krv::hotkeys::kHotkeyFileName);
        std::filesystem::permissions(file, std::filesystem::perms::owner_read);
        d->add_button()->click();
        QVERIFY(d->problem()->isVisible());
        QVERIFY(d->problem()->text().startsWith("Error saving hotkeys: hotkeys.json: "));
        QCOMPARE(d->problem()->palette().color(QPalette::WindowText), QColor(Qt::red));
        QVERIFY(d->problem()->geometry().top() >= d->list()->geometry().bottom());

        std::filesystem::permissions(
            file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        d->add_button()->click();
        QVERIFY(!d->problem()->isVisible());
    }
};

QTEST_MAIN(HotkeyDialogTest)
#include "hotkey_dialog_test.moc"
