/*
 * Builds the sign-in page and the pieces account forms are assembled from: value checks, a
 * labelled field, a resend countdown, a busy button and a scrolling column. LoginPage draws itself
 * from the guest configuration: rebuild() shows a status view or the form, and runs again when
 * that configuration, the locale or the Qt language changes. Pressing the button or Enter leads to
 * submit(), which validates, marks the button busy and starts a coroutine that signs in and then
 * navigates or shows the failure. Coroutines hold widgets through QPointer, because the page can
 * be destroyed while they wait.
 */
#include "pages/login_page.h"

#include "l10n/app_localizations.h"
#include "providers/account.h"
#include "providers/config.h"
#include "providers/request.h"
#include "router/app_routes.h"
#include "widgets/animation/effects.h"
#include "widgets/button/buttons.h"
#include "router/overlay.h"
#include "widgets/empty/null_status.h"
#include "widgets/list/controls.h"
#include "widgets/popup/popup_menu.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/choice_role.h"
#include "widgets/style/icons.h"
#include "widgets/style/view_context.h"

#include <QApplication>
#include <QCoroTask>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace novarel {

namespace {} // namespace

// ---- checks ----

namespace account_checks {

std::optional<QString> loginEmail(const QString &text) {
    if (text.trimmed().isEmpty()) return appLocalizations().enterEmail();
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (!pattern.match(text).hasMatch()) return appLocalizations().enterValidEmail();
    return std::nullopt;
}

std::optional<QString> password(const QString &text) {
    if (text.isEmpty()) return appLocalizations().enterPassword();
    // Blanks count towards the length, since nothing is trimmed: seven characters are refused,
    // eight pass.
    if (text.size() < 8) return appLocalizations().passwordMinLength();
    return std::nullopt;
}

// The message is passed as a function and called only on failure, so its text is looked up at the
// moment of the check.
std::optional<QString> required(const QString &text, QString (*message)()) {
    if (text.trimmed().isEmpty()) return message();
    return std::nullopt;
}

// The flag only picks the message when a password was typed: "secret12" with an empty confirmation
// fails either way, as "confirm again" with it and as a mismatch without it. With both values
// empty, the check passes only when the flag is off.
std::optional<QString> confirmation(const QString &password, const QString &confirmation, bool requireFilled) {
    if (requireFilled && confirmation.isEmpty()) return appLocalizations().confirmPasswordAgain();
    if (confirmation != password) return appLocalizations().passwordsDoNotMatch();
    return std::nullopt;
}

// Looser than loginEmail: only an @ is required, so "a@b" passes here and is refused there.
std::optional<QString> resetEmail(const QString &text) {
    if (text.trimmed().isEmpty()) return appLocalizations().enterEmail();
    if (!text.contains(QLatin1Char('@'))) return appLocalizations().enterValidEmail();
    return std::nullopt;
}

std::optional<QString> newPassword(const QString &text) {
    if (text.isEmpty()) return appLocalizations().enterNewPassword();
    if (text.size() < 8) return appLocalizations().passwordMinLength();
    return std::nullopt;
}

} // namespace account_checks

// ---- shared parts ----

namespace {

// The leading icon inside a field: drawn, not pressable, not a Tab stop.
class FieldIcon : public QWidget {
public:
    FieldIcon(std::string icon, QWidget *parent) : QWidget(parent), icon_(std::move(icon)) {
        // Clicks fall through to the line edit beneath, so pressing the icon places the cursor as
        // pressing the text area does.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // The colour is looked up on each paint, so the icon keeps none that could go stale after
        // a theme change.
        QPainter p(this);
        paintIcon(p, rect(), icon_, roleColor(this, &ColorScheme::onSurfaceVariant), kAccountFieldStyle.iconSize);
    }

private:
    std::string icon_;
};

} // namespace

AccountField::AccountField(const QString &label, const QString &hint, bool secret, std::string icon, QWidget *parent)
    : QWidget(parent) {
    const auto &st = kAccountFieldStyle;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(st.labelGap);
    label_ = new QLabel(label, this);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(textTheme(this).titleSmall);
    layout->addWidget(label_);
    row_ = new QHBoxLayout;
    row_->setSpacing(0);
    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(hint);
    edit_->setAccessibleName(label);
    edit_->setMinimumHeight(st.height);
    label_->setBuddy(edit_);
    row_->addWidget(edit_, 1);
    int left = 0, right = 0;
    if (!icon.empty()) {
        icon_ = new FieldIcon(std::move(icon), edit_);
        // With the default measures this is 12 + 20 + 8 - 8 = 32; the style's padding of 8 then
        // starts the text 40 from the edge, which is 8 past the icon.
        left = st.iconInset + st.iconSize + st.iconGap - 8; // the style's own left padding is 8
    }
    if (secret) {
        eye_ = new IconButton("visibility_off", QString(), edit_);
        eye_->setFocusPolicy(Qt::StrongFocus);
        connect(eye_, &QAbstractButton::clicked, this, [this] { setTextHidden(!textHidden()); });
        // With eyeInset at 4 the two terms cancel and the margin equals the eye's width, which
        // keeps long text from running under the button.
        right = eye_->sizeHint().width() + st.eyeInset - 4;
        // Must come after eye_ is created: the call sets the button's icon, accessible name and
        // tooltip as well as the echo mode.
        setTextHidden(true);
    }
    edit_->setTextMargins(left, 0, right, 0);
    // The icon and the eye are children of the line edit and sit in no layout, so the filter
    // watches the edit's size to place them.
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::returnPressed, this, &AccountField::submitted);
    layout->addLayout(row_);
    errorLabel_ = new QLabel(this);
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setFont(textTheme(this).bodySmall);
    errorLabel_->hide();
    layout->addWidget(errorLabel_);
    recolor();
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, &AccountField::recolor);
}

// The echo mode is the only record of the hidden state; textHidden() reads it back. A field
// without an eye gets just the echo mode.
void AccountField::setTextHidden(bool hidden) {
    edit_->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    if (!eye_) return;
    // The crossed-out eye while the text is hidden; the button says what a press will do.
    eye_->setIconName(hidden ? "visibility_off" : "visibility");
    const QString name = hidden ? appLocalizations().showPassword() : appLocalizations().hidePassword();
    eye_->setAccessibleName(name);
    eye_->setToolTip(name);
}

void AccountField::placeInside() {
    const auto &st = kAccountFieldStyle;
    if (icon_) {
        // Centred vertically: in a field 48 high, a 20-pixel icon starts at (48 - 20) / 2 = 14.
        icon_->setGeometry(st.iconInset, (edit_->height() - st.iconSize) / 2, st.iconSize, st.iconSize);
    }
    if (eye_) {
        const QSize size = eye_->sizeHint();
        // Measured from the right edge: in a field 300 wide, an eye 40 wide starts at 300 - 4 - 40
        // = 256.
        eye_->setGeometry(edit_->width() - st.eyeInset - size.width(), (edit_->height() - size.height()) / 2,
                          size.width(), size.height());
    }
}

bool AccountField::eventFilter(QObject *watched, QEvent *event) {
    // The event is only observed; it goes on to the edit through the base class result.
    if (watched == edit_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) placeInside();
    return QWidget::eventFilter(watched, event);
}

void AccountField::setLabel(const QString &label) {
    label_->setText(label);
    // The line edit carries its own copy of the label as its accessible name, so both have to
    // change together.
    edit_->setAccessibleName(label);
}

void AccountField::changeEvent(QEvent *event) {
    // Applying the current state again changes nothing visible in the text but fetches the eye's
    // name and tooltip in the new language.
    if (event->type() == QEvent::LanguageChange && eye_) setTextHidden(textHidden());
    QWidget::changeEvent(event);
}

void AccountField::recolor() {
    // Starts from the label's present palette so that only the text colour is replaced. It runs
    // once at construction and again on each theme change.
    QPalette palette = errorLabel_->palette();
    palette.setColor(QPalette::WindowText, roleColor(this, &ColorScheme::error));
    errorLabel_->setPalette(palette);
}

void AccountField::placeBeside(QWidget *widget) {
    // The tallest of the three wins and is given to both: a field of 48 beside a button that wants
    // 40 makes both at least 48.
    const int height = std::max({edit_->minimumHeight(), widget->minimumHeight(), widget->sizeHint().height()});
    edit_->setMinimumHeight(height);
    widget->setMinimumHeight(height);
    row_->addSpacing(kAccountFieldStyle.besideGap);
    row_->addWidget(widget, 0, Qt::AlignVCenter);
}

void AccountField::setError(std::optional<QString> message) {
    // No message clears the error: the label is emptied and hidden, and error() reports a pass.
    // The text also goes into the edit's accessible description, so assistive tools find it on the
    // field itself.
    error_ = std::move(message);
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setAccessibleName(error_.value_or(QString()));
    edit_->setAccessibleDescription(error_.value_or(QString()));
}

Countdown::Countdown(QObject *parent) : QObject(parent) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The value stops at 0: from 2 the ticks give 1, then 0. The timer is stopped before the
        // signal goes out, so a slot that calls start() on 0 leaves the new run ticking.
        value_ = value_ > 1 ? value_ - 1 : 0;
        if (value_ <= 0) timer_.stop();
        emit changed(value_);
    });
}

// Calling this during a wait begins again at 60 with a full first second. The signal is sent at
// once, so a driven button locks without waiting for the first tick.
void Countdown::start() {
    timer_.stop();
    value_ = 60;
    timer_.start();
    emit changed(value_);
}

// Each call adds a connection, so call it once per button. The button is the connection's context,
// which ends the updates when it is destroyed.
void Countdown::drive(QAbstractButton *send) {
    QPointer<QAbstractButton> button(send);
    auto show = [this, button] {
        if (!button) return;
        const bool ready = value_ < 1;
        button->setEnabled(ready);
        button->setText(ready ? appLocalizations().sendVerificationCode()
                              : appLocalizations().retryAfterSeconds(value_));
        button->setAccessibleName(button->text());
    };
    connect(this, &Countdown::changed, send, show);
    // Applies the present value immediately, so a button attached in the middle of a wait starts
    // out disabled on the seconds left.
    show();
}

void requestVerifyCode(QWidget *page, state::Container *cells, Countdown *countdown, std::string email, bool isForget) {
    if (!cells) return;
    // The lambda captures nothing and takes everything by value: parameters are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension. The cells pointer is used only before the wait.
    [](QPointer<QWidget> self, QPointer<Countdown> countdown, state::Container *cells, std::string email,
       bool isForget) -> QCoro::Task<void> {
        // The exception is stored rather than handled in the catch, so the check that the page
        // still exists comes first for both outcomes.
        std::exception_ptr failure;
        try {
            auto sending = cells->notifier(authProvider).sendVerifyCode(email, isForget);
            co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            showSnackBar(self, Request::userVisibleError(failure), SnackBarTone::error);
            co_return;
        }
        showSnackBar(self, appLocalizations().verificationCodeSent());
        // Reached only after a successful send, so a failed one leaves the button free for another
        // try.
        if (countdown) countdown->start();
    }(QPointer<QWidget>(page), QPointer<Countdown>(countdown), cells, std::move(email), isForget);
}

void AccountPageEnv::backToLogin() const {
    // An unset canPop counts as having no previous page and leads to the route change. The
    // callbacks are tested before use because calling an empty std::function throws.
    if (canPop && canPop()) {
        if (pop) pop();
    } else if (go) {
        go(QString::fromLatin1(AppRoutes::login));
    }
}

int guestConfigShape(const state::AsyncValue<CommonConfig> &guest) {
    // A reload that still holds an earlier value is not treated as loading, so the form stays up
    // during a refresh. An error gives 1 even when an old value remains.
    if (guest.isLoading() && !guest.hasValue()) return 0;
    return guest.hasError() ? 1 : 2;
}

// Call it for shapes 0 and 1 only: anything but 0 takes the failure branch and reads
// guest.error(). The widget is returned without a parent, so the caller must place it.
QWidget *guestConfigStatus(const state::AsyncValue<CommonConfig> &guest, state::Container *cells) {
    auto *content = new QWidget;
    auto *l = new QVBoxLayout(content);
    l->addStretch(1);
    if (guestConfigShape(guest) == 0) {
        l->addWidget(new CommonProgressRing(&ColorScheme::primary, content), 0, Qt::AlignCenter);
        l->addStretch(1);
        return content;
    }
    // The shared empty state: the data illustration, the failure, and a tonal retry.
    l->addWidget(new Illustration(EmptyIllustration::data, content), 0, Qt::AlignCenter);
    l->addSpacing(kAccountFormStyle.sectionGap);
    auto *text =
        new QLabel(appLocalizations().refreshException(Request::userVisibleError(guest.error())), content);
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QFont font = textTheme(content).titleMedium;
    font.setBold(true);
    text->setFont(font);
    l->addWidget(text);
    l->addSpacing(kAccountFormStyle.sectionGap);
    auto *retry = new FilledButton(appLocalizations().retry(), content);
    retry->setTonal(true);
    // The content widget is the connection's context, so the handler goes away with it. The cells
    // pointer is kept raw and must outlive the widget.
    QObject::connect(retry, &QAbstractButton::clicked, content, [cells] { cells->notifier(guestConfigProvider).refresh(); });
    l->addWidget(retry, 0, Qt::AlignCenter);
    // Two parts of stretch below against one above put the group a third of the way down the free
    // space; the ring, with one and one, sits in the middle.
    l->addStretch(2);
    return content;
}

// Nothing here has a parent yet; the label and the action get theirs once the row is added to a
// widget's layout.
QHBoxLayout *promptRow(const QString &prompt, QAbstractButton *action) {
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *label = new QLabel(prompt);
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label);
    row->addWidget(action);
    row->addStretch(1);
    return row;
}

BusyButton::BusyButton(const QString &text, QWidget *parent) : BusyHolder(parent), text_(text) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new FilledButton(text, this);
    button_->setMinimumHeight(kAccountFormStyle.buttonHeight);
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Set separately from the text because setBusy() blanks the text, and the button should still
    // have a name while the ring shows.
    button_->setAccessibleName(text);
    layout->addWidget(button_, 1);
    ring_ = new CommonProgressRing(&ColorScheme::onPrimary, button_);
    ring_->resize(kAccountFormStyle.busyRingSize, kAccountFormStyle.busyRingSize);
    ring_->hide();
    setHeldButton(button_);
    // The inner button's clicks are passed on only while not busy, so users of this class connect
    // to its own signal and not to the inner one.
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (!busy()) emit clicked();
    });
}

// The caption is restored from text_, since the button's own text is empty while busy. The ring is
// centred by hand: in a button of 400 by 48, a ring of 22 goes to (189, 13).
void BusyButton::setBusy(bool busy) {
    setWaiting(busy);
    button_->setText(busy ? QString() : text_);
    ring_->move((button_->width() - ring_->width()) / 2, (button_->height() - ring_->height()) / 2);
    ring_->setVisible(busy);
}

void BusyButton::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    ring_->move((button_->width() - ring_->width()) / 2, (button_->height() - ring_->height()) / 2);
}

// The layout pointer must not be null. The caller fills the returned layout and takes ownership of
// the scroll area, which has no parent.
QWidget *centeredColumn(int maxWidth, QVBoxLayout **layout) {
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *outer = new QWidget;
    auto *h = new QHBoxLayout(outer);
    auto *column = new QWidget(outer);
    column->setMaximumWidth(maxWidth);
    h->addStretch(1);
    // The weight of 100 against 1 on each side gives the column nearly all the width until it
    // reaches maxWidth; beyond that the side stretches share the rest equally and keep it centred.
    h->addWidget(column, 100);
    h->addStretch(1);
    auto *v = new QVBoxLayout(column);
    const auto &st = kAccountFormStyle;
    v->setContentsMargins(st.columnPaddingX, st.columnPaddingY, st.columnPaddingX, st.columnPaddingY);
    v->setSpacing(st.columnSpacing);
    scroll->setWidget(outer);
    *layout = v;
    return scroll;
}

FilledButton *makeSendCodeButton() {
    auto *send = new FilledButton(appLocalizations().sendVerificationCode());
    send->setTonal(true);
    return send;
}

// ---- sign-in screen ----

LoginPage::LoginPage(AccountPageEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("LoginPage"));
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    registerBackRequestTarget(this, this);
    // Without cells the page stays empty: rebuild() dereferences them unchecked, so each path to
    // it has to rule out null first.
    if (!env_.cells) return;
    guestWatch_ = env_.cells->listen(guestConfigProvider, [this](const state::AsyncValue<CommonConfig> &) { rebuild(); });
    localeWatch_ = env_.cells->listen(
        state::select(appSettingProvider, [](const AppSettingProps &s) { return s.locale(); }),
        [this](const std::optional<std::string> &) {
            // No shape equals -1, so this forces a redraw. Otherwise an unchanged loading or
            // failure view would be skipped and keep its old language.
            guestShape_ = -1;
            rebuild();
        });
    rebuild();
}

LoginPage::~LoginPage() = default;

void LoginPage::handleBackRequest() {
    if (env_.handleBackOrExit) env_.handleBackOrExit();
}

void LoginPage::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && env_.cells) {
        guestShape_ = -1;
        rebuild();
    }
}

// Replaces the whole body. An unchanged loading or failure shape returns early, but the form is
// redrawn on each call, because its subtitle comes from the configuration. The sequence matters:
// save the typed values and focus, drop the old body, then build anew.
void LoginPage::rebuild() {
    const auto &guest = env_.cells->read(guestConfigProvider);
    const int shape = guestConfigShape(guest);
    // Read before the field pointers are cleared below, so what the user typed and ticked carries
    // over into the new form.
    QString typedEmail = email_ ? email_->text() : QString();
    QString typedPassword = password_ ? password_->text() : QString();
    bool remember = remember_ && remember_->value();
    if (shape == guestShape_ && shape != 2) return;
    guestShape_ = shape;
    QWidget *focus = QApplication::focusWidget();
    const bool hadFocus = focus && (focus == this || isAncestorOf(focus));
    // Deletion is deferred because a rebuild can be triggered from a handler of a widget inside
    // this body. The raw pointers into it are cleared at once, so other methods see null instead
    // of a dying widget.
    if (body_) body_->deleteLater();
    email_ = nullptr;
    password_ = nullptr;
    remember_ = nullptr;
    login_ = nullptr;
    language_ = nullptr;

    QList<QWidget *> actions;
    QWidget *content = nullptr;
    if (shape != 2) {
        content = guestConfigStatus(guest, env_.cells);
    } else {
        language_ = new IconButton("language", appLocalizations().language());
        language_->setToolTip(appLocalizations().language());
        connect(language_, &QAbstractButton::clicked, this, &LoginPage::showLanguageMenu);
        actions << language_;
        QVBoxLayout *form = nullptr;
        content = centeredColumn(kAccountFormStyle.signInWidth, &form);
        auto *title = new QLabel(QStringLiteral("Novarel"));
        QFont f = title->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 2);
        title->setFont(f);
        title->setAlignment(Qt::AlignCenter);
        QPalette p = title->palette();
        p.setColor(QPalette::WindowText, roleColor(this, &ColorScheme::primary));
        title->setPalette(p);
        form->addWidget(title);
        QString subtitleText = appLocalizations().loginSubtitle();
        // A configured description replaces the standard subtitle only if something is left after
        // trimming; one made of blanks keeps the standard text.
        if (auto config = guest.valueOrNull(); config && config->appDescription) {
            auto d = QString::fromStdString(*config->appDescription).trimmed();
            if (!d.isEmpty()) subtitleText = d;
        }
        auto *subtitle = new QLabel(subtitleText);
        // The description comes from the configuration, so any markup in it is shown literally
        // instead of being rendered.
        subtitle->setTextFormat(Qt::PlainText);
        subtitle->setAlignment(Qt::AlignCenter);
        subtitle->setWordWrap(true);
        subtitle->setObjectName(QStringLiteral("subtitle"));
        form->addWidget(subtitle);
        email_ = new AccountField(appLocalizations().email(), appLocalizations().enterEmailAddress(), false,
                                  "mail_outline");
        email_->setText(typedEmail);
        email_->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        form->addWidget(email_);
        password_ = new AccountField(appLocalizations().password(), appLocalizations().enterPassword(), true,
                                     "lock_outline");
        password_->setText(typedPassword);
        form->addWidget(password_);
        auto *row = new QHBoxLayout;
        // The box and its text are one control: a click on either, or Space, ticks it.
        remember_ = new CommonCheckBox(remember);
        remember_->setShape(CheckBoxShape::square);
        remember_->setText(appLocalizations().rememberMe());
        connect(remember_, &CommonCheckBox::changedByUser, remember_, &CommonCheckBox::setValue);
        // Enter on the box signs in, as it does in the fields beside it; Space ticks it.
        remember_->installEventFilter(this);
        row->addWidget(remember_);
        row->addStretch(1);
        auto *forgot = new TextButton(appLocalizations().forgotPassword());
        connect(forgot, &QAbstractButton::clicked, this, [push = env_.push] {
            if (push) push(QString::fromLatin1(AppRoutes::forgotPassword));
        });
        row->addWidget(forgot);
        form->addLayout(row);
        login_ = new BusyButton(appLocalizations().login());
        connect(login_, &BusyButton::clicked, this, &LoginPage::submit);
        // The button, both fields and the remember box all lead to submit(), whose busy test keeps
        // a second trigger from starting another sign-in.
        connect(email_, &AccountField::submitted, this, &LoginPage::submit);
        connect(password_, &AccountField::submitted, this, &LoginPage::submit);
        form->addWidget(login_);
        auto *registerNow = new TextButton(appLocalizations().registerNow());
        connect(registerNow, &QAbstractButton::clicked, this, [push = env_.push] {
            if (push) push(QString::fromLatin1(AppRoutes::register_));
        });
        form->addLayout(promptRow(appLocalizations().noAccountYet(), registerNow));
        form->addStretch(1);
    }
    CommonScaffoldProps props;
    props.title = appLocalizations().login();
    props.body = content;
    props.actions = actions;
    body_ = new CommonScaffold(props, this);
    root_->addWidget(body_);
    // Signing in starts with the e-mail: the page hands the focus to it when it arrives.
    setFocusProxy(email_ ? email_->edit() : nullptr);
    // Restored only when this page held the focus, so a refresh in the background does not pull it
    // from elsewhere. With the form showing it goes to the e-mail through the proxy, even if it
    // was in the password before.
    if (hadFocus) setFocus(Qt::OtherFocusReason);
}

bool LoginPage::eventFilter(QObject *watched, QEvent *event) {
    if (watched == remember_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Auto-repeat is ignored so that a held key submits once. The keypad's Enter carries
        // KeypadModifier, which is masked out; Ctrl+Enter and the like are left alone.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat() &&
            !(key->modifiers() & ~Qt::KeypadModifier)) {
            submit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool LoginPage::validate() {
    // The fields exist only in the form shape and are created together, so one test covers both.
    if (!email_) return false;
    // Both checks run before the result is formed, so two wrong fields show their messages at the
    // same time.
    email_->setError(account_checks::loginEmail(email_->text()));
    password_->setError(account_checks::password(password_->text()));
    return !email_->error() && !password_->error();
}

void LoginPage::submit() {
    // The order counts: login_ is null outside the form, and testing busy before validating leaves
    // the messages untouched while a sign-in is running.
    if (!login_ || login_->busy() || !validate()) return;
    // Set before the coroutine is called, since its body runs at once up to the first suspension.
    login_->setBusy(true);
    // The values are copied from the fields at the call, so later typing or a rebuild does not
    // affect the request. The e-mail is trimmed; the password is sent exactly as typed.
    [](QPointer<LoginPage> self, state::Container *cells, std::string email, std::string password,
       bool remember) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            auto signingIn = cells->notifier(authProvider).login(email, password, remember);
            co_await std::move(signingIn);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) showSnackBar(self, Request::userVisibleError(failure), SnackBarTone::error);
        else if (self->env_.go) self->env_.go(QString::fromLatin1(AppRoutes::home));
        // The page is tested again because going to the home route may have destroyed it. login_
        // is read afresh, as a rebuild during the wait may have replaced or removed the button.
        if (self && self->login_) self->login_->setBusy(false);
    }(QPointer<LoginPage>(this), env_.cells, email_->text().trimmed().toStdString(), password_->text().toStdString(),
      remember_->value());
}

void LoginPage::chooseLocale(std::optional<std::string> locale) {
    if (!env_.cells) return;
    // Nothing is redrawn here: the changed setting comes back through localeWatch_, which resets
    // the shape and rebuilds the page.
    env_.cells->notifier(appSettingProvider).update([&](const AppSettingProps &s) {
        if (locale) return s.copyWith({.locale = *locale});
        return s.copyWith({.locale = std::nullopt});
    });
}

QWidget *LoginPage::languageMenu() const {
    // A popped route counts as closed even while its object still exists, so the language button
    // can open the menu again.
    return languageRoute_ && !languageRoute_->isPopped() ? languageRoute_.data() : nullptr;
}

void LoginPage::showLanguageMenu() {
    if (languageMenu() || !language_) return;
    auto current = env_.cells->read(appSettingProvider).locale();
    // The order here is the order of the menu, and the loop that marks the choices relies on it by
    // index. The first entry has no locale and matches when none is saved.
    const std::pair<QString, std::optional<std::string>> entries[] = {
        {appLocalizations().defaultText(), std::nullopt},
        {appLocalizations().en(), std::string("en")},
        {appLocalizations().zh_CN(), std::string("zh_CN")}};
    QList<PopupMenuItemData> items;
    QPointer<LoginPage> self(this);
    for (const auto &[label, locale] : entries) {
        PopupMenuItemData item;
        item.label = label;
        // The current choice is marked; the other entries keep the same indent.
        item.iconData = current == locale ? "check" : "";
        // A copy: older compilers refuse to capture a structured binding.
        std::optional<std::string> chosen = locale;
        // The page is held through a guarded pointer, so choosing an entry after it has gone does
        // nothing.
        item.onPressed = [self, chosen] {
            if (self) self->chooseLocale(chosen);
        };
        items << item;
    }
    // The menu is an overlay of this window: it stays inside it, is part of the window's
    // accessibility tree, and hands the focus back to the language button when it closes.
    QPointer<IconButton> opener(language_);
    auto *menu = new CommonPopupMenu(items);
    // The check mark is painted; a screen reader hears the entries as the choices they are,
    // the current one chosen.
    const auto buttons = menu->level()->itemButtons();
    // Bounded by both lists, so entries[i] stays in range whatever number of buttons the menu
    // reports.
    for (int i = 0; i < buttons.size() && i < static_cast<int>(std::size(entries)); ++i) {
        markChoice(buttons[i], ChoiceKind::single);
        setChosen(buttons[i], current == entries[i].second);
    }
    auto *route = CommonPopupRoute::open(
        this, menu,
        [opener, last = QPointF()]() mutable {
            // Anchors the menu at the button's lower right corner in screen coordinates. The last
            // point is remembered, so if a rebuild deletes the button the menu keeps its place.
            if (opener) last = QPointF(opener->mapToGlobal(QPoint(opener->width(), opener->height())));
            return last;
        },
        LocalText(&AppLocalizations::close));
    if (!route) return;
    languageRoute_ = route;
    [](QPointer<OverlayRoute> route, QPointer<IconButton> opener) -> QCoro::Task<void> {
        auto done = route->result();
        auto result = co_await done;
        (void)result;
        // Choosing a language can rebuild the page and delete the button before the menu's result
        // arrives, so the focus returns only to one that still exists and is visible.
        if (opener && opener->isVisible()) opener->setFocus(Qt::PopupFocusReason);
    }(QPointer<OverlayRoute>(route), opener);
}

} // namespace novarel
