#pragma once
// The sign-in screen, and the parts the account screens share: what they need from around
// them, the labelled field, the send-code countdown and the checks of the typed values.
#include "models/design_tokens.h"
#include "router/overlay_navigation.h"
#include "state/cell.h"
#include "widgets/button/busy_holder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QHBoxLayout;
class QVBoxLayout;

namespace novarel {

struct CommonConfig;

class FilledButton;
class OverlayRoute;
class IconButton;
class CommonCheckBox;

// The state cells and the navigation the account screens use.
struct AccountPageEnv {
    state::Container *cells = nullptr;
    std::function<void(const QString &)> go;
    std::function<void(const QString &)> push;
    std::function<bool()> canPop;
    std::function<void()> pop;
    std::function<void()> handleBackOrExit;

    // Back to the sign-in screen: the previous page when there is one, else the sign-in route.
    void backToLogin() const;
};

// What a screen built on the panel's guest configuration shows: 0 while it first loads,
// 1 when it failed, 2 its form.
int guestConfigShape(const state::AsyncValue<CommonConfig> &guest);
// The content of the first two shapes: a progress ring, or the failure with a retry.
QWidget *guestConfigStatus(const state::AsyncValue<CommonConfig> &guest, state::Container *cells);

// A centred row of a prompt and a text button ("No account yet?" Register now).
QHBoxLayout *promptRow(const QString &prompt, QAbstractButton *action);

// The checks of the account forms; each gives the field's message, or none when it passes.
namespace account_checks {
std::optional<QString> loginEmail(const QString &text);
std::optional<QString> password(const QString &text); // empty, then fewer than 8 characters
std::optional<QString> required(const QString &text, QString (*message)());
std::optional<QString> confirmation(const QString &password, const QString &confirmation, bool requireFilled);
std::optional<QString> resetEmail(const QString &text);
std::optional<QString> newPassword(const QString &text);
} // namespace account_checks

// Measures of the account forms: fields as tall as the main buttons, so rows line up.
struct AccountFieldStyle {
    int height = 48;
    int iconSize = 20;
    int iconInset = 12; // from the field's left edge to the leading icon
    int iconGap = 8;    // from the icon to the text
    int eyeInset = 4;   // from the field's right edge to the eye button
    int labelGap = 6;   // from the label down to the field
    int besideGap = tokens::space::sm; // from the field to a control placed beside it
};

// Measures of the account screens around their fields.
struct AccountFormStyle {
    int buttonHeight = 48;
    int busyRingSize = 22;
    int columnPaddingX = tokens::space::lg;
    int columnPaddingY = tokens::space::xxl;
    int columnSpacing = tokens::space::md;
    int sectionGap = tokens::space::lg; // between the parts of the sign-in's failure state
    int signInWidth = 440;              // the sign-in and registration forms
};
inline const AccountFormStyle kAccountFormStyle{};
inline const AccountFieldStyle kAccountFieldStyle{};

// A label, a one-line field and the field's message below it. The field may carry a leading
// icon, and for a secret an eye button inside its end that shows or hides the text. Enter in
// the field emits `submitted`.
class AccountField : public QWidget {
    Q_OBJECT
public:
    AccountField(const QString &label, const QString &hint, bool secret, std::string icon = {},
                 QWidget *parent = nullptr);
    QString text() const { return edit_->text(); }
    void setText(const QString &text) { edit_->setText(text); }
    QLineEdit *edit() const { return edit_; }
    void setError(std::optional<QString> message);
    std::optional<QString> error() const { return error_; }
    void setLabel(const QString &label);
    IconButton *eye() const { return eye_; }
    bool textHidden() const { return edit_->echoMode() == QLineEdit::Password; }
    // Puts a widget at the end of the field's row, the field and it of one height (the domain
    // choice, the send-code button).
    void placeBeside(QWidget *widget);

signals:
    void submitted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setTextHidden(bool hidden);
    void placeInside();
    void recolor();

    QLabel *label_;
    QHBoxLayout *row_;
    QLineEdit *edit_;
    QWidget *icon_ = nullptr;
    QLabel *errorLabel_;
    IconButton *eye_ = nullptr;
    std::optional<QString> error_;
};

// The 60-second wait before another code can be sent: 60 right after start, then one less
// each second, 0 at the end.
class Countdown : public QObject {
    Q_OBJECT
public:
    explicit Countdown(QObject *parent = nullptr);
    void start();
    int value() const { return value_; }
    bool running() const { return value_ > 0; }
    // Keeps `send` on "Send code" while no wait runs, else disabled on the seconds left.
    void drive(QAbstractButton *send);

signals:
    void changed(int value);

private:
    QTimer timer_;
    int value_ = 0;
};

// Asks the panel to mail a code to `email` (for a password reset when `isForget`); on success
// says so on `page` and starts `countdown`, on failure shows why.
void requestVerifyCode(QWidget *page, state::Container *cells, Countdown *countdown, std::string email, bool isForget);

// The main button of a form: its text, or a small progress ring while busy (disabled). Enter
// and Space press it when it has focus.
class BusyButton : public BusyHolder {
    Q_OBJECT
public:
    BusyButton(const QString &text, QWidget *parent = nullptr);
    void setBusy(bool busy);
    FilledButton *button() const { return button_; }

signals:
    void clicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    FilledButton *button_;
    QWidget *ring_;
    QString text_;
};

// A scrollable, centred column at most maxWidth wide; gives the column's layout. The scroll
// area itself takes no focus: Tab goes from control to control and the column follows.
QWidget *centeredColumn(int maxWidth, QVBoxLayout **layout);

// The tonal send-code button of the account forms.
FilledButton *makeSendCodeButton();

class LoginPage : public QWidget, public BackRequestTarget {
    Q_OBJECT
public:
    explicit LoginPage(AccountPageEnv env, QWidget *parent = nullptr);
    ~LoginPage() override;

    AccountField *emailField() const { return email_; }
    AccountField *passwordField() const { return password_; }
    CommonCheckBox *rememberBox() const { return remember_; }
    BusyButton *loginButton() const { return login_; }
    IconButton *languageButton() const { return language_; }
    // The language menu while it is open, else none.
    QWidget *languageMenu() const;
    // The language menu's choice: none follows the system.
    void chooseLocale(std::optional<std::string> locale);
    // Runs the checks; true when every field passes.
    bool validate();
    void submit();
    // Back requests (Esc wherever the focus is) go to back-or-exit; the screen stays.
    void handleBackRequest() override;

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void showLanguageMenu();

    AccountPageEnv env_;
    QVBoxLayout *root_ = nullptr;
    QWidget *body_ = nullptr;
    AccountField *email_ = nullptr;
    AccountField *password_ = nullptr;
    CommonCheckBox *remember_ = nullptr;
    BusyButton *login_ = nullptr;
    IconButton *language_ = nullptr;
    QPointer<OverlayRoute> languageRoute_;
    state::Subscription guestWatch_;
    state::Subscription localeWatch_;
    int guestShape_ = -1; // 0 loading, 1 failed, 2 form
};

} // namespace novarel
