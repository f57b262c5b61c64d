// What an assistive tool (a screen reader, through the accessibility bus) meets: the roles and names of
// the windows, the lists and the fields.
#include <QAccessible>
#include <QTest>

#include <string>

#include "app_fixture.h"

using krv::hotkeys::Field;
using krv::uitest::AppHarness;

namespace {

QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

QString name_of(QObject* object) {
    QAccessibleInterface* iface = accessible(object);
    return iface == nullptr ? QString("<none>") : iface->text(QAccessible::Name);
}

// The text of what labels a control: a screen reader says it before the control's own value (a drop-down's
// name is its chosen entry).
QString label_of(QObject* object) {
    QAccessibleInterface* iface = accessible(object);
    if (iface == nullptr) return "<none>";
    for (const auto& [label, relation] : iface->relations(QAccessible::Label)) {
        return label->text(QAccessible::Name);
    }
    return "<no label>";
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

  private slots:
    void windows_lists_and_fields_have_roles_and_names() {
        QAccessible::setActive(true);
        AppHarness h;
        h.open("notepad.exe", "notes");
        h.start();
        h.app->show_window();

        QCOMPARE(accessible(&h.root)->role(), QAccessible::Window);
        QCOMPARE(name_of(&h.root), QString("Korrivan"));
        QCOMPARE(name_of(h.root.tree()), QString::fromUtf8("ウィンドウ一覧"));
        QCOMPARE(label_of(h.root.combo()), QString::fromUtf8("対象:"));
        QCOMPARE(label_of(h.root.contact()), QString::fromUtf8("問合せ："));
        QCOMPARE(name_of(h.root.quit_button()), QString::fromUtf8("終了"));

        h.root.hotkeys_button()->click();
        krv::ui::HotkeyDialog* d = h.dialogs().front();
        QCOMPARE(accessible(d)->role(), QAccessible::Dialog);
        QCOMPARE(name_of(d), QString::fromUtf8("ホットキー設定"));
        const struct {
            Field field;
            const char* name;
        } fields[] = {{Field::kModifiers, "Modifiers:"}, {Field::kKey, "Key:"},
                      {Field::kDesktop, "Desktop:"},     {Field::kProcess, "Process:"},
                      {Field::kTitle, "Tab(Title):"},    {Field::kSendKey, "Send Key:"}};
        for (const auto& f : fields) {
            QCOMPARE(label_of(d->combo(f.field)), QString::fromUtf8(f.name));
        }
        QCOMPARE(name_of(d->list()), QString::fromUtf8("ホットキー一覧"));
        QCOMPARE(name_of(d->add_button()), QString::fromUtf8("登録"));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
