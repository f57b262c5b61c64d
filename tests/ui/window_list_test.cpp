// The window list: labels of the desktop selector, cell texts and highlight, the rebuild order, the
// rows shared with the inventory, and the heading sort with its per-heading direction.
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>

#include "app_fixture.h"
#include "ui/qt/window_list.h"

using krv::uitest::AppHarness;
using krv::view::kKeepPosition;
using krv::view::kLeftPosition;
using krv::view::kProcessPosition;
using krv::view::kTitlePosition;
using krv::view::kWidthPosition;

// Each case builds its own AppHarness, seeds the simulated world with windows and desktops and
// sometimes a layout file, and then calls start() so that the application lists what it finds.
// Results are read back from the tree's model, the desktop selector, the application's view map or
// the harness's row helpers. Cases that test a later change alter the world or the selector after
// start() and then trigger a refresh, a rebuild or a signal by hand. No state passes between
// cases, so they can run in any order.
class WindowListTest : public QObject {
    Q_OBJECT

  private slots:
    void columns_headings_widths_and_scroll_bars() {
        AppHarness h;
        h.start();
        auto* tree = h.root.tree();
        QCOMPARE(tree->header()->count(), 8);
        const QStringList expected{"Keep", "Pin", "Process", "Title", "Left", "Top", "Width", "Height"};
        for (int c = 0; c < 8; ++c) {
            QCOMPARE(tree->model()->headerData(c, Qt::Horizontal).toString(), expected[c]);
        }
        // The -1 marks Title, which has no fixed width and is checked separately below. The other
        // seven add up to 450 pixels.
        const int fixed[] = {45, 45, 120, -1, 60, 60, 60, 60};
        for (int c = 0; c < 8; ++c) {
            if (fixed[c] > 0) {
                QCOMPARE(tree->header()->sectionSize(c), fixed[c]);
            }
        }
        QCOMPARE(tree->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(tree->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

        // Title takes the extra width and never gets narrower than 150.
        h.root.resize(1400, 500);
        h.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.root));
        // Retried because the layout may settle only after the window is exposed. At 1400 pixels
        // the fixed columns leave far more than 300 for Title.
        QTRY_VERIFY(tree->header()->sectionSize(3) > 300);
        // A list on its own, without the application: the fixed columns' 450 pixels already exceed
        // its width of 300, so nothing is left for Title and only its minimum can give 150.
        krv::ui::WindowList narrow;
        narrow.resize(300, 200);
        narrow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&narrow));
        QCOMPARE(narrow.header()->sectionSize(3), 150);
    }

    void desktop_labels_follow_names_and_positions() {
        AppHarness h;
        const std::string first = h.world.current_desktop_id();
        const std::string work = h.world.add_desktop("Work");
        h.world.add_desktop();
        // Made current before start(), so the selector's first choice is index 1 and not simply
        // the first entry.
        h.world.set_current_desktop(work);
        h.start();

        auto* combo = h.root.combo();
        QCOMPARE(combo->count(), 3);
        // An unnamed desktop is labelled with its position counted from 1, named ones included:
        // the third is 3 although only two have no name.
        QCOMPARE(combo->itemText(0), QString::fromUtf8("デスクトップ 1"));
        QCOMPARE(combo->itemText(1), QString("Work"));
        QCOMPARE(combo->itemText(2), QString::fromUtf8("デスクトップ 3"));
        QCOMPARE(combo->currentIndex(), 1);

        // Whatever the user picked, a refresh goes back to the current desktop.
        combo->setCurrentIndex(2);
        h.app->refresh_data();
        QCOMPARE(combo->currentIndex(), 1);
        (void)first;
    }

    void without_desktops_the_selector_and_list_stay_empty() {
        AppHarness h;
        // An open window makes the check meaningful: the list is empty because the desktops can't
        // be read, not because there is nothing to show.
        h.open("notepad.exe", "notes");
        h.world.set_desktop_service_available(false);
        h.start();
        QCOMPARE(h.root.combo()->count(), 0);
        QCOMPARE(h.row_count(), 0);
        QVERIFY(h.app->view_map().empty());
    }

    void unknown_current_desktop_leaves_selector_and_list_as_they_were() {
        AppHarness h;
        // The layout entry matches the window opened next, so the record under test is a kept one.
        krv::uitest::write_layout(h.layout_path(),
                                  {krv::uitest::layout_row("notepad.exe", "notes", 1, 2, 300, 200)});
        const auto notes = h.open("notepad.exe", "notes");
        h.world.add_desktop("Other");
        h.start();
        const auto rows_before = h.rows();
        QCOMPARE(rows_before.size(), std::size_t{1});

        // The refresh rebinds the kept record in place, pinned now; its row still shows what it showed.
        h.open("calc.exe", "calculator");
        // With the new calculator window, this gives the refresh two changes that a rebuilt list
        // would show: a second row and a pin mark.
        h.world.set_pinned(notes, true);
        h.world.fail_call("current_desktop");
        h.app->refresh_data();
        QVERIFY(h.record("notepad.exe", "notes")->is_pinned);
        // The record is already pinned while the cell is still blank, so a row's text is not read
        // live from its record.
        QCOMPARE(h.cell_text(rows_before.front(), krv::view::kPinPosition), std::string(""));
        QCOMPARE(h.rows(), rows_before);
        QCOMPARE(h.root.combo()->count(), 2);
        QCOMPARE(h.root.combo()->currentIndex(), 0);
    }

    // Showing the window builds the rows put off while it was hidden, before the view asks the model.
    void showing_the_window_builds_the_rows_put_off_while_hidden() {
        AppHarness h;
        h.open("notepad.exe", "notes");
        h.open("calc.exe", "calculator");
        h.start();
        QVERIFY(!h.root.isVisible());
        // Asks the model directly, as a view would: two windows are open, but no rows exist there
        // yet.
        QCOMPARE(h.root.tree()->model()->rowCount({}), 0);
        h.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.root));
        QCOMPARE(h.root.tree()->model()->rowCount({}), 2);
    }

    void cells_and_highlight_of_kept_pinned_and_remembered_rows() {
        AppHarness h;
        krv::uitest::write_layout(h.layout_path(),
                                  {krv::uitest::layout_row("gone.exe", "closed", -5, 7, 300, 200)});
        // The window is given by its edges, so the expected size is 650 - 10 = 640 by 500 - 20 =
        // 480. The layout row above gives width and height themselves.
        h.open("live.exe", "pinned one", {10, 20, 650, 500}, "", true);
        h.start();

        const auto remembered = h.row_of("closed");
        const auto live = h.row_of("pinned one");
        // Both lookups may come back empty; QVERIFY leaves the case here, before they are
        // dereferenced below.
        QVERIFY(remembered && live);
        const std::vector<std::string> kept_cells{"☑", "", "gone.exe", "closed", "-5", "7", "300", "200"};
        const std::vector<std::string> live_cells{"☐",  "📌",  "live.exe", "pinned one",
                                                  "10", "20", "640",      "480"};
        // Positions count from 1, the vectors from 0.
        for (int p = 1; p <= 8; ++p) {
            QCOMPARE(h.cell_text(*remembered, p), kept_cells[static_cast<std::size_t>(p - 1)]);
            QCOMPARE(h.cell_text(*live, p), live_cells[static_cast<std::size_t>(p - 1)]);
        }
        // What the view draws: the text, the highlight and the alignment it asks the model for.
        auto shown = [&](krv::view::RowId row, int position, int role) {
            return h.cell_index(row, position).data(role);
        };
        QCOMPARE(shown(*remembered, kTitlePosition, Qt::DisplayRole).toString(), QString("closed"));
        for (int p = 1; p <= 8; ++p) {
            QCOMPARE(shown(*remembered, p, Qt::BackgroundRole).value<QBrush>().color(), QColor("#E6F2FF"));
            // A model that returns no background at all also passes, since an empty QVariant
            // converts to a default brush, whose style is NoBrush.
            QCOMPARE(shown(*live, p, Qt::BackgroundRole).value<QBrush>().style(), Qt::NoBrush);
        }
        QCOMPARE(shown(*remembered, kKeepPosition, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        QCOMPARE(shown(*remembered, kTitlePosition, Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignLeft | Qt::AlignVCenter));
        QCOMPARE(shown(*remembered, kLeftPosition, Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignRight | Qt::AlignVCenter));
    }

    void pinned_window_is_one_record_in_every_desktop_list() {
        AppHarness h;
        const std::string second = h.world.add_desktop();
        // The window is placed on the second desktop, so only its pin can bring it into the first
        // one's list.
        h.open("pinned.exe", "everywhere", {0, 0, 100, 100}, second, true);
        h.start();
        const auto on_first = h.record("pinned.exe", "everywhere");
        QVERIFY(on_first);
        h.root.combo()->setCurrentIndex(1);
        // Called directly because setCurrentIndex() does not emit activated(), the signal of a
        // user's pick.
        h.app->on_desktop_change();
        const auto on_second = h.record("pinned.exe", "everywhere");
        // Compares addresses: an equal copy of the record would fail.
        QCOMPARE(on_second.get(), on_first.get());
        QCOMPARE(h.cell_text(*h.row_of("everywhere"), 2), std::string("📌"));
    }

    void rebuild_puts_kept_first_then_process_without_case() {
        AppHarness h;
        // By name zeta.exe would come last, so its first place can only come from being kept.
        krv::uitest::write_layout(h.layout_path(),
                                  {krv::uitest::layout_row("zeta.exe", "kept", 0, 0, 10, 10)});
        h.open("notepad.exe", "n");
        h.open("Explorer.EXE", "e");
        h.open("chrome.exe", "c");
        h.start();
        // A comparison with case would put Explorer.EXE before chrome.exe, as capital letters sort
        // ahead of small ones.
        QCOMPARE(h.column(kProcessPosition),
                 (std::vector<std::string>{"zeta.exe", "chrome.exe", "Explorer.EXE", "notepad.exe"}));
    }

    void each_heading_alternates_on_its_own_and_outlives_rebuilds() {
        AppHarness h;
        h.open("b.exe", "beta", {0, 0, 640, 100});
        h.open("a.exe", "alpha", {0, 0, 1200, 100});
        h.open("c.exe", "gamma", {0, 0, 80, 100});
        h.start();
        auto* head = h.root.tree()->header();
        // Emits the header's signal without a mouse; sections count from 0, positions from 1.
        auto click = [&](int position) { emit head->sectionClicked(position - 1); };

        click(kWidthPosition);
        // Widths compare as numbers: as text, 1200 would come before 640 and 80.
        QCOMPARE(h.column(kWidthPosition), (std::vector<std::string>{"80", "640", "1200"}));
        click(kWidthPosition);
        QCOMPARE(h.column(kWidthPosition), (std::vector<std::string>{"1200", "640", "80"}));
        click(kTitlePosition);
        // Title starts ascending although Width was last sorted descending, so the direction is
        // not shared between headings.
        QCOMPARE(h.column(kTitlePosition), (std::vector<std::string>{"alpha", "beta", "gamma"}));

        // A rebuild restores the rebuild order, but the Width heading still sorts ascending next.
        const auto records_before = h.app->view_map().size();
        h.app->update_tree_view();
        QCOMPARE(h.column(kProcessPosition), (std::vector<std::string>{"a.exe", "b.exe", "c.exe"}));
        // The rebuild replaces the map's entries; leftovers from the old rows would make it grow.
        QCOMPARE(h.app->view_map().size(), records_before);
        click(kWidthPosition);
        QCOMPARE(h.column(kWidthPosition), (std::vector<std::string>{"80", "640", "1200"}));
    }

    void rows_get_new_identifiers_and_a_pick_of_the_same_desktop_rebuilds() {
        AppHarness h;
        h.open("a.exe", "alpha");
        h.start();
        const auto first = h.rows();
        // The user picks the entry that is already chosen: the list is rebuilt all the same.
        emit h.root.combo()->activated(0);
        const auto second = h.rows();
        QCOMPARE(second.size(), first.size());
        QVERIFY(second.front() != first.front());
        // The old identifier is gone from the map, so code that holds a row across a rebuild must
        // look it up again.
        QCOMPARE(h.app->view_map().count(first.front()), std::size_t{0});
        QCOMPARE(h.app->view_map().count(second.front()), std::size_t{1});
    }
};

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(WindowListTest)
#include "window_list_test.moc"
