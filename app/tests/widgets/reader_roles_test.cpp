// What a screen reader is told about the shared controls that paint themselves: a choice says
// it is a radio button or a check box and whether it is chosen; a swatch says its colour by
// name; a settings row says what a press does; a field's refusal is its description.
#include "l10n/app_localizations.h"
#include "widgets/card/card.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/dialog/message_dialog.h"
#include "widgets/list/list_item.h"
#include "widgets/palette/color_scheme_box.h"
#include "widgets/style/choice_role.h"

#include "loop.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

using namespace novarel;

namespace {

// Reads the shared controls through QAccessible, the interface that screen readers use, and
// compares role, name, description and state with what the control shows. Each test builds a
// control, queries it through this helper and, where the state can change, changes it and queries
// again. Qt keeps the returned interface in its own cache, so callers must not delete it. The last
// test also needs an active window, since it follows the real keyboard focus through a dialog.
QAccessibleInterface *reader(QWidget *w) { return QAccessible::queryAccessibleInterface(w); }

} // namespace

TEST(ReaderRolesTest, ACardThatIsOneChoiceReadsAsARadioButtonThatSaysWhetherItIsChosen) {
    SettingTextCard rule(QStringLiteral("Rule"), true, [] {});
    SettingTextCard global(QStringLiteral("Global"), false, [] {});
    ASSERT_TRUE(reader(&rule));
    EXPECT_EQ(reader(&rule)->role(), QAccessible::RadioButton);
    EXPECT_EQ(reader(&rule)->text(QAccessible::Name), QStringLiteral("Rule"));
    EXPECT_TRUE(reader(&rule)->state().checked);
    EXPECT_FALSE(reader(&global)->state().checked);
    // Selection is set on each card separately. The cards do not know each other, so choosing one
    // does not clear the other.
    global.setSelected(true);
    rule.setSelected(false);
    EXPECT_TRUE(reader(&global)->state().checked) << "the state follows the selection";
    EXPECT_FALSE(reader(&rule)->state().checked);

    // A card that is on or off by itself reads as a check box.
    SettingTextCard flag(QStringLiteral("no-resolve"), false, [] {});
    // The card already has the role of a single choice, and marking it again replaces that role.
    markChoice(&flag, ChoiceKind::toggle);
    EXPECT_EQ(reader(&flag)->role(), QAccessible::CheckBox);
}

TEST(ReaderRolesTest, ACheckableButtonMarkedAsAChoiceReportsItsCheckedState) {
    QPushButton segment(QStringLiteral("Global"));
    segment.setCheckable(true);
    // An ordinary checkable button needs only the mark. Its checked state then comes from the
    // button itself, with no second flag to keep in step.
    markChoice(&segment, ChoiceKind::single);
    EXPECT_EQ(reader(&segment)->role(), QAccessible::RadioButton);
    EXPECT_FALSE(reader(&segment)->state().checked);
    segment.setChecked(true);
    EXPECT_TRUE(reader(&segment)->state().checked);
}

TEST(ReaderRolesTest, ASwatchSaysItsColourByNameAndWhetherItIsChosen) {
    // The spoken names are localised, so the English strings must be loaded before they are
    // compared.
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    const struct {
        QRgb argb;
        const char *name;
    } cases[] = {{0xFF03A9F4, "Blue #03A9F4"}, {0xFF795548, "Brown #795548"}, {0xFFFFFF00, "Yellow #FFFF00"},
                 {0xFFBBC9CC, "Grey #BBC9CC"}, {0xFFABD397, "Green #ABD397"}, {0xFF665390, "Purple #665390"},
                 {0xFFF44336, "Red #F44336"}, {0xFFE91E63, "Pink #E91E63"}, {0xFFFF9800, "Orange #FF9800"},
                 {0xFF00BCD4, "Cyan #00BCD4"}};
    for (const auto &c : cases) EXPECT_EQ(spokenColorName(QColor::fromRgb(c.argb)), QString::fromLatin1(c.name));
    ColorSchemeBox chosen(QColor::fromRgb(0xFF03A9F4), true, [] {});
    ColorSchemeBox other(QColor::fromRgb(0xFF795548), false, [] {});
    // The role, name and state are on the card inside the box, not on the box itself.
    EXPECT_EQ(reader(chosen.card())->role(), QAccessible::RadioButton);
    EXPECT_EQ(reader(chosen.card())->text(QAccessible::Name), QStringLiteral("Blue #03A9F4"));
    EXPECT_TRUE(reader(chosen.card())->state().checked);
    EXPECT_FALSE(reader(other.card())->state().checked);
}

TEST(ReaderRolesTest, ASettingsRowReadsAsWhatAPressDoes) {
    ListItemProps open;
    open.title = QStringLiteral("Language");
    open.subtitle = QStringLiteral("Default");
    // The delegate decides the role. A row that offers options reads as a button, with its title
    // as the name and its subtitle as the description.
    open.delegate = OptionsDelegate{QStringLiteral("Language"), {QStringLiteral("Default")}, 0, {}};
    ListItem options(open);
    EXPECT_EQ(reader(&options)->role(), QAccessible::Button);
    EXPECT_EQ(reader(&options)->text(QAccessible::Name), QStringLiteral("Language"));
    EXPECT_EQ(reader(&options)->text(QAccessible::Description), QStringLiteral("Default"));
    ASSERT_TRUE(reader(&options)->actionInterface());
    // A button role alone does not let a reader act on the row. The press action must be offered
    // as well.
    EXPECT_TRUE(reader(&options)->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    int changed = 0;
    ListItemProps toggle;
    toggle.title = QStringLiteral("Allow LAN");
    toggle.delegate = SwitchDelegate{true, [&](bool) { ++changed; }};
    ListItem sw(toggle);
    EXPECT_EQ(reader(&sw)->role(), QAccessible::CheckBox);
    EXPECT_TRUE(reader(&sw)->state().checked);
    // The action goes through the accessibility interface, not a mouse event, and the callback
    // must have run once by the time it returns.
    reader(&sw)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(changed, 1) << "the reader's press acts as a click";

    ListItemProps radio;
    radio.title = QStringLiteral("Fake IP");
    radio.delegate = RadioDelegate{false, {}, {}};
    ListItem one(radio);
    EXPECT_EQ(reader(&one)->role(), QAccessible::RadioButton);
    EXPECT_FALSE(reader(&one)->state().checked);
}

TEST(ReaderRolesTest, AFieldsRefusalIsItsDescription) {
    OutlinedField port(QStringLiteral("7890"), 1);
    port.setLabel(QStringLiteral("Mixed Port"));
    // The validator returns the refusal's text, or nothing to accept. QString's toInt gives 0 for
    // text that is not a number, so only numbers above 65535 are refused here.
    port.setValidator([](const QString &text) -> std::optional<QString> {
        if (text.toInt() > 65535) return QStringLiteral("Please enter a valid port");
        return std::nullopt;
    });
    port.editor()->setPlainText(QStringLiteral("70000"));
    // validate both returns the verdict and updates the description that a reader gets from the
    // inner editor.
    EXPECT_FALSE(port.validate());
    EXPECT_EQ(reader(port.editor())->text(QAccessible::Description), QStringLiteral("Please enter a valid port"));
    port.editor()->setPlainText(QStringLiteral("7891"));
    EXPECT_TRUE(port.validate());
    // Passing must clear the earlier refusal, or a reader would go on announcing it for a valid
    // port.
    EXPECT_TRUE(reader(port.editor())->text(QAccessible::Description).isEmpty());
}

// A message (the export's "Export Success") reads as a dialog named by its title, and the
// keyboard starts on its first answer, a button, rather than on the message's text.
TEST(ReaderRolesTest, AMessageIsADialogThatStartsOnItsButton) {
    QWidget window;
    window.resize(480, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // QApplication::focusWidget reports a widget only while one of the application's windows is
    // active, so the focus checks below depend on this.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const bool cancelable : {true, false}) {
        SCOPED_TRACE(cancelable ? "with Cancel" : "Confirm only");
        MessageDialogSpec spec;
        spec.title = QStringLiteral("Tip");
        spec.message = {MessageText{.text = QStringLiteral("Export Success")}};
        spec.cancelable = cancelable;
        spec.cancelText = QStringLiteral("Cancel");
        spec.confirmText = QStringLiteral("Confirm");
        CommonDialog *dialog = messageDialog(spec);
        // The dialog is destroyed some time after it closes. The guarded pointer turns null then,
        // which makes the end of its life something to wait for.
        QPointer<CommonDialog> alive(dialog);
        auto shown = showCommonDialog(&window, dialog);
        ASSERT_TRUE(test::waitUntil([&] { return alive && alive->isVisible(); }));
        ASSERT_NE(reader(dialog), nullptr);
        EXPECT_EQ(reader(dialog)->role(), QAccessible::Dialog);
        EXPECT_EQ(reader(dialog)->text(QAccessible::Name), QStringLiteral("Tip"));
        // Focus may reach the button later than the dialog becomes visible, so it is waited for.
        // Focus on the message's text would not satisfy the cast.
        ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<QAbstractButton *>(QApplication::focusWidget()); }));
        auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
        // The first answer is Cancel when there is one, otherwise Confirm.
        EXPECT_EQ(button->text(), cancelable ? QStringLiteral("Cancel") : QStringLiteral("Confirm"));
        EXPECT_TRUE(dialog->isAncestorOf(button));
        // The dialog is closed by way of a widget inside it, with true as its result.
        closeDialog(button, QVariant(true));
        ASSERT_TRUE(test::waitUntil([&] { return alive.isNull(); }, std::chrono::seconds(2)));
        // The pending result is awaited before the next round, so the second dialog starts with
        // nothing left over from the first.
        test::await(std::move(shown), std::chrono::seconds(2));
    }
}
