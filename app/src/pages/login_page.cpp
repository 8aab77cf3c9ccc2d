#include "pages/login_page.h"

#include "l10n/app_localizations.h"
#include "providers/account.h"
#include "providers/config.h"
#include "providers/request.h"
#include "router/app_routes.h"
#include "widgets/animation/effects.h"
#include "widgets/button/buttons.h"
#include "widgets/list/controls.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/view_context.h"

#include <QCoroTask>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace novarel {

namespace {
const AppLocalizations &l10n() { return appLocalizations(); }
} // namespace

// ---- checks ----

namespace account_checks {

std::optional<QString> loginEmail(const QString &text) {
    if (text.trimmed().isEmpty()) return l10n().enterEmail();
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (!pattern.match(text).hasMatch()) return l10n().enterValidEmail();
    return std::nullopt;
}

std::optional<QString> password(const QString &text) {
    if (text.isEmpty()) return l10n().enterPassword();
    if (text.size() < 8) return l10n().passwordMinLength();
    return std::nullopt;
}

std::optional<QString> required(const QString &text, QString (*message)()) {
    if (text.trimmed().isEmpty()) return message();
    return std::nullopt;
}

std::optional<QString> confirmation(const QString &password, const QString &confirmation, bool requireFilled) {
    if (requireFilled && confirmation.isEmpty()) return l10n().confirmPasswordAgain();
    if (confirmation != password) return l10n().passwordsDoNotMatch();
    return std::nullopt;
}

std::optional<QString> resetEmail(const QString &text) {
    if (text.trimmed().isEmpty()) return l10n().enterEmail();
    if (!text.contains(QLatin1Char('@'))) return l10n().enterValidEmail();
    return std::nullopt;
}

std::optional<QString> newPassword(const QString &text) {
    if (text.isEmpty()) return l10n().enterNewPassword();
    if (text.size() < 8) return l10n().passwordMinLength();
    return std::nullopt;
}

} // namespace account_checks

// ---- shared parts ----

AccountField::AccountField(const QString &label, const QString &hint, bool secret, QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    label_ = new QLabel(label, this);
    label_->setTextFormat(Qt::PlainText);
    layout->addWidget(label_);
    row_ = new QHBoxLayout;
    row_->setSpacing(4);
    auto *row = row_;
    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(hint);
    edit_->setAccessibleName(label);
    edit_->setMinimumHeight(40);
    row->addWidget(edit_, 1);
    if (secret) {
        edit_->setEchoMode(QLineEdit::Password);
        eye_ = new IconButton("visibility_off", label, this);
        connect(eye_, &QAbstractButton::clicked, this, [this] {
            bool hidden = edit_->echoMode() == QLineEdit::Password;
            edit_->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
            eye_->setIconName(hidden ? "visibility" : "visibility_off");
        });
        row->addWidget(eye_);
    }
    layout->addLayout(row);
    errorLabel_ = new QLabel(this);
    errorLabel_->setTextFormat(Qt::PlainText);
    QPalette palette = errorLabel_->palette();
    palette.setColor(QPalette::WindowText, QColor(0xb3, 0x26, 0x1e));
    errorLabel_->setPalette(palette);
    errorLabel_->hide();
    layout->addWidget(errorLabel_);
}

void AccountField::placeBeside(QWidget *widget) {
    row_->addSpacing(8);
    row_->addWidget(widget, 0, Qt::AlignVCenter);
}

void AccountField::setError(std::optional<QString> message) {
    error_ = std::move(message);
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setAccessibleName(error_.value_or(QString()));
}

Countdown::Countdown(QObject *parent) : QObject(parent) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] {
        value_ = value_ > 1 ? value_ - 1 : 0;
        if (value_ <= 0) timer_.stop();
        emit changed(value_);
    });
}

void Countdown::start() {
    timer_.stop();
    value_ = 60;
    timer_.start();
    emit changed(value_);
}

void Countdown::drive(QAbstractButton *send) {
    QPointer<QAbstractButton> button(send);
    auto show = [this, button] {
        if (!button) return;
        const bool ready = value_ < 1;
        button->setEnabled(ready);
        button->setText(ready ? l10n().sendVerificationCode() : l10n().retryAfterSeconds(value_));
        button->setAccessibleName(button->text());
    };
    connect(this, &Countdown::changed, send, show);
    show();
}

void requestVerifyCode(QWidget *page, state::Container *cells, Countdown *countdown, std::string email, bool isForget) {
    if (!cells) return;
    [](QPointer<QWidget> self, QPointer<Countdown> countdown, state::Container *cells, std::string email,
       bool isForget) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            auto sending = cells->notifier(authProvider).sendVerifyCode(email, isForget);
            co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            showSnackBar(self, Request::userVisibleError(failure));
            co_return;
        }
        showSnackBar(self, l10n().verificationCodeSent());
        if (countdown) countdown->start();
    }(QPointer<QWidget>(page), QPointer<Countdown>(countdown), cells, std::move(email), isForget);
}

void AccountPageEnv::backToLogin() const {
    if (canPop && canPop()) {
        if (pop) pop();
    } else if (go) {
        go(QString::fromLatin1(AppRoutes::login));
    }
}

int guestConfigShape(const state::AsyncValue<CommonConfig> &guest) {
    if (guest.isLoading() && !guest.hasValue()) return 0;
    return guest.hasError() ? 1 : 2;
}

QWidget *guestConfigStatus(const state::AsyncValue<CommonConfig> &guest, state::Container *cells) {
    auto *content = new QWidget;
    auto *l = new QVBoxLayout(content);
    l->addStretch(1);
    if (guestConfigShape(guest) == 0) {
        l->addWidget(new CommonCircleLoading(content), 0, Qt::AlignCenter);
        l->addStretch(1);
        return content;
    }
    auto *text = new QLabel(l10n().refreshException(Request::userVisibleError(guest.error())), content);
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    l->addWidget(text);
    auto *retry = new FilledButton(l10n().retry(), content);
    QObject::connect(retry, &QAbstractButton::clicked, content, [cells] { cells->notifier(guestConfigProvider).refresh(); });
    l->addWidget(retry, 0, Qt::AlignCenter);
    l->addStretch(2);
    return content;
}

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

BusyButton::BusyButton(const QString &text, QWidget *parent) : QWidget(parent), text_(text) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new FilledButton(text, this);
    button_->setMinimumHeight(48);
    button_->setAccessibleName(text);
    layout->addWidget(button_, 1);
    ring_ = new CommonCircleLoading(button_);
    ring_->resize(20, 20);
    ring_->hide();
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (!busy_) emit clicked();
    });
}

void BusyButton::setBusy(bool busy) {
    busy_ = busy;
    button_->setEnabled(!busy);
    button_->setText(busy ? QString() : text_);
    ring_->move((button_->width() - ring_->width()) / 2, (button_->height() - ring_->height()) / 2);
    ring_->setVisible(busy);
}

QWidget *centeredColumn(int maxWidth, QVBoxLayout **layout) {
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *outer = new QWidget;
    auto *h = new QHBoxLayout(outer);
    auto *column = new QWidget(outer);
    column->setMaximumWidth(maxWidth);
    h->addStretch(1);
    h->addWidget(column, 100);
    h->addStretch(1);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(16, 24, 16, 24);
    v->setSpacing(12);
    scroll->setWidget(outer);
    *layout = v;
    return scroll;
}

// ---- sign-in screen ----

LoginPage::LoginPage(AccountPageEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("LoginPage"));
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    if (!env_.cells) return;
    guestWatch_ = env_.cells->listen(guestConfigProvider, [this](const state::AsyncValue<CommonConfig> &) { rebuild(); });
    localeWatch_ = env_.cells->listen(
        state::select(appSettingProvider, [](const AppSettingProps &s) { return s.locale(); }),
        [this](const std::optional<std::string> &) {
            guestShape_ = -1;
            rebuild();
        });
    rebuild();
}

LoginPage::~LoginPage() = default;

void LoginPage::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && env_.cells) {
        guestShape_ = -1;
        rebuild();
    }
}

void LoginPage::rebuild() {
    const auto &guest = env_.cells->read(guestConfigProvider);
    const int shape = guestConfigShape(guest);
    QString typedEmail = email_ ? email_->text() : QString();
    QString typedPassword = password_ ? password_->text() : QString();
    bool remember = remember_ && remember_->value();
    if (shape == guestShape_ && shape != 2) return;
    guestShape_ = shape;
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
        language_ = new IconButton("language", l10n().language());
        language_->setToolTip(l10n().language());
        connect(language_, &QAbstractButton::clicked, this, &LoginPage::showLanguageMenu);
        actions << language_;
        QVBoxLayout *form = nullptr;
        content = centeredColumn(440, &form);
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
        QString subtitleText = l10n().loginSubtitle();
        if (auto config = guest.valueOrNull(); config && config->appDescription) {
            auto d = QString::fromStdString(*config->appDescription).trimmed();
            if (!d.isEmpty()) subtitleText = d;
        }
        auto *subtitle = new QLabel(subtitleText);
        subtitle->setTextFormat(Qt::PlainText);
        subtitle->setAlignment(Qt::AlignCenter);
        subtitle->setWordWrap(true);
        subtitle->setObjectName(QStringLiteral("subtitle"));
        form->addWidget(subtitle);
        email_ = new AccountField(l10n().email(), l10n().enterEmailAddress(), false);
        email_->setText(typedEmail);
        form->addWidget(email_);
        password_ = new AccountField(l10n().password(), l10n().enterPassword(), true);
        password_->setText(typedPassword);
        form->addWidget(password_);
        auto *row = new QHBoxLayout;
        remember_ = new CommonCheckBox(remember);
        remember_->setAccessibleName(l10n().rememberMe());
        row->addWidget(remember_);
        row->addWidget(new QLabel(l10n().rememberMe()));
        row->addStretch(1);
        auto *forgot = new TextButton(l10n().forgotPassword());
        connect(forgot, &QAbstractButton::clicked, this, [push = env_.push] {
            if (push) push(QString::fromLatin1(AppRoutes::forgotPassword));
        });
        row->addWidget(forgot);
        form->addLayout(row);
        login_ = new BusyButton(l10n().login());
        connect(login_, &BusyButton::clicked, this, &LoginPage::submit);
        connect(password_->edit(), &QLineEdit::returnPressed, this, &LoginPage::submit);
        form->addWidget(login_);
        auto *registerNow = new TextButton(l10n().registerNow());
        connect(registerNow, &QAbstractButton::clicked, this, [push = env_.push] {
            if (push) push(QString::fromLatin1(AppRoutes::register_));
        });
        form->addLayout(promptRow(l10n().noAccountYet(), registerNow));
        form->addStretch(1);
    }
    CommonScaffoldProps props;
    props.title = l10n().login();
    props.body = content;
    props.actions = actions;
    body_ = new CommonScaffold(props, this);
    root_->addWidget(body_);
}

bool LoginPage::validate() {
    if (!email_) return false;
    email_->setError(account_checks::loginEmail(email_->text()));
    password_->setError(account_checks::password(password_->text()));
    return !email_->error() && !password_->error();
}

void LoginPage::submit() {
    if (!login_ || login_->busy() || !validate()) return;
    login_->setBusy(true);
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
        if (failure) showSnackBar(self, Request::userVisibleError(failure));
        else if (self->env_.go) self->env_.go(QString::fromLatin1(AppRoutes::home));
        if (self && self->login_) self->login_->setBusy(false);
    }(QPointer<LoginPage>(this), env_.cells, email_->text().trimmed().toStdString(), password_->text().toStdString(),
      remember_->value());
}

void LoginPage::chooseLocale(std::optional<std::string> locale) {
    if (!env_.cells) return;
    env_.cells->notifier(appSettingProvider).update([&](const AppSettingProps &s) {
        if (locale) return s.copyWith({.locale = *locale});
        return s.copyWith({.locale = std::nullopt});
    });
}

void LoginPage::showLanguageMenu() {
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto current = env_.cells->read(appSettingProvider).locale();
    const std::pair<QString, std::optional<std::string>> entries[] = {
        {l10n().defaultText(), std::nullopt}, {l10n().en(), std::string("en")}, {l10n().zh_CN(), std::string("zh_CN")}};
    for (const auto &[label, locale] : entries) {
        auto *action = menu->addAction(label);
        action->setCheckable(true);
        action->setChecked(current == locale);
        connect(action, &QAction::triggered, this, [this, locale] { chooseLocale(locale); });
    }
    menu->popup(language_ ? language_->mapToGlobal(QPoint(0, language_->height())) : QCursor::pos());
}

} // namespace novarel
