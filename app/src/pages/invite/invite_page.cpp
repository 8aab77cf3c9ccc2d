/*
 * Draws the invitation screen from the values held in the shared cells and offers three actions on
 * it: create a code, transfer commission, withdraw it. Every change of a watched cell or of a page
 * flag ends in render(), which picks the loading, error or content view and builds the content
 * from scratch. Refreshing, creating and transferring set their flag, render, await a notifier in
 * a detached coroutine, then check that the page still exists before clearing the flag and
 * rendering again. Withdrawing runs in a dialog whose form checks the input, sends it through a
 * callback and closes with true on success.
 */
#include "pages/invite/invite_page.h"

#include "widgets/text/window_retexting.h"

#include "common/detach.h"
#include "common/text_styles.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "pages/me/account_parts.h"
#include "providers/account.h"
#include "providers/invite.h"
#include "providers/request.h"
#include "widgets/animation/effects.h"
#include "widgets/button/buttons.h"
#include "widgets/card/card.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/empty/null_status.h"
#include "widgets/list/list_item.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/choice_role.h"
#include "widgets/style/text_theme.h"
#include "widgets/style/view_context.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>

namespace novarel {

namespace {

struct InvitePageStyle {
    int statIcon = 22;
    int headerIcon = 22;
    int loadingSize = 28;
    int maxColumn = 760;
    int formMaxWidth = 420;
    int rule = 1; // the line between the statistics
    int statPadding = tokens::space::xs;
    int statSpacing = tokens::space::xs;
    int rowSpacing = tokens::space::sm; // card headers, the withdraw chips, the balance buttons
    int balanceSpacing = tokens::space::md;
    int emptyHeight = 260;
    int formSpacing = 10;
    int fieldHeight = 40;
    int recordPaddingY = tokens::space::xs;
    int recordLineGap = 2;
};
const InvitePageStyle kInviteStyle{};

// How long the short confirmations ("Copied", "Invite code created") stay.
constexpr int kShortMessageMs = 1000;

// What the withdrawal account holds until the user changes it: the provider pays commission
// out as shopping-card codes, for which no account is needed, so the form can be sent as it
// opens. Fixed by the provider, the same in every language.
const QString kDefaultWithdrawAccount = QString::fromUtf8("购物卡以卡密的形式发放无需填写账号");

// Amounts travel through this code as whole cents and become text here, at the point of display.
// The symbol goes through UTF-8 in both directions, so a non-ASCII sign survives the conversion.
QString money(const QString &symbol, std::int64_t cents) {
    return QString::fromStdString(moneyText(symbol.toStdString(), cents));
}

// A thin vertical rule between the statistics.
class VerticalRule : public QWidget {
public:
    // Fixes the width alone; the height comes from the row the rule stands in, and paintEvent
    // works from whatever height that gives.
    VerticalRule() { setFixedWidth(kInviteStyle.rule); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        // Leaves about a sixth of the height free at each end: at 60 high the line starts at 10
        // and runs for 40, leaving 10 below. The colour is looked up on each paint rather than
        // kept.
        p.fillRect(QRect(0, height() / 6, kInviteStyle.rule, height() * 2 / 3), roleColor(this, &ColorScheme::outlineVariant));
    }
};

// Builds one column of the statistics row: icon, value, label. The widget is returned without a
// parent, and the layout the caller adds it to takes it over.
QWidget *statItem(const std::string &icon, const QString &value, const QString &label) {
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    const int pad = kInviteStyle.statPadding;
    v->setContentsMargins(pad, pad, pad, pad);
    v->setSpacing(kInviteStyle.statSpacing);
    v->addWidget(new IconView(icon, kInviteStyle.statIcon, std::nullopt), 0, Qt::AlignHCenter);
    auto *valueLabel = new RoleLabel(value, toBold(ThemeHost::current().text.titleSmall));
    valueLabel->setAlignment(Qt::AlignCenter);
    v->addWidget(valueLabel);
    auto *labelLabel = new RoleLabel(label, ThemeHost::current().text.labelSmall, &ColorScheme::onSurfaceVariant);
    labelLabel->setAlignment(Qt::AlignCenter);
    labelLabel->setWordWrap(true);
    v->addWidget(labelLabel);
    // Joins the two labels into one phrase, label first, so the number is announced together with
    // what it counts.
    w->setAccessibleName(label + QStringLiteral(": ") + value);
    return w;
}

QWidget *cardHeader(const std::string &icon, const QString &title, QWidget *trailing = nullptr) {
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(kInviteStyle.rowSpacing);
    h->addWidget(new IconView(icon, kInviteStyle.headerIcon, std::nullopt));
    // The stretch of 1 gives the title all the spare width, which pushes a trailing widget to the
    // right edge. With no trailing widget the title simply fills the row.
    h->addWidget(new RoleLabel(title, toBold(ThemeHost::current().text.titleMedium)), 1);
    if (trailing) h->addWidget(trailing);
    return row;
}

QWidget *inviteEmptyState(const QString &label) {
    auto *status = new NullStatus(label, EmptyIllustration::data);
    status->setMinimumHeight(kInviteStyle.emptyHeight);
    status->setAccessibleName(label);
    return status;
}

// The balance card: label and amount on the left and the buttons on the right from
// InvitePage::wideBalanceCard on, the buttons below when narrower.
class BalanceCard : public AccountCard {
public:
    // The summary has the stretch and the buttons have none, so side by side the amount takes the
    // spare width. The direction set here is just a starting value; resizeEvent corrects it once
    // the card has a real width.
    BalanceCard(QWidget *summary, QWidget *buttons) : AccountCard(&ColorScheme::primaryContainer) {
        auto *holder = new QWidget;
        row_ = new QBoxLayout(QBoxLayout::LeftToRight, holder);
        row_->setContentsMargins(0, 0, 0, 0);
        row_->setSpacing(kInviteStyle.balanceSpacing);
        row_->addWidget(summary, 1);
        row_->addWidget(buttons, 0);
        body()->addWidget(holder);
        setObjectName(QStringLiteral("balanceCard"));
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        AccountCard::resizeEvent(event);
        // The bound is inclusive and measures the card, not the window: at 560 the buttons stand
        // beside the amount, at 559 they move below it.
        const bool wide = width() >= InvitePage::wideBalanceCard;
        row_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }

private:
    QBoxLayout *row_;
};

// Runs a task and records its failure, in the order failures occur.
QCoro::Task<void> collectFailure(QCoro::Task<void> task, std::shared_ptr<std::vector<std::exception_ptr>> order) {
    // A failure of the wrapped task ends here instead of reaching whoever awaits, so refresh() can
    // go on to await its other tasks. The list is shared by pointer and copied into this
    // coroutine's frame, which keeps it alive until the last task using it has finished.
    try {
        co_await std::move(task);
    } catch (...) {
        order->push_back(std::current_exception());
    }
}

} // namespace

QString withdrawRefusalText(WithdrawRefusal refusal, const QString &symbol, std::int64_t minimumCents) {
    // One localised sentence per refusal. The symbol and the minimum are used for belowMinimum
    // alone; the other cases ignore them.
    switch (refusal) {
    case WithdrawRefusal::accountRequired:
        return appLocalizations().withdrawAccountRequired();
    case WithdrawRefusal::invalidAmount:
        return appLocalizations().invalidWithdrawAmount();
    case WithdrawRefusal::tooManyDecimals:
        return appLocalizations().amountTooManyDecimals();
    case WithdrawRefusal::insufficientFunds:
        return appLocalizations().withdrawInsufficientFunds();
    case WithdrawRefusal::belowMinimum:
        return appLocalizations().withdrawBelowMinAmount(money(symbol, minimumCents));
    }
    // Reached just by a value outside the cases above. It keeps a text on every path, so the form
    // has something to show.
    return appLocalizations().invalidWithdrawAmount();
}

// ---- the dialogs' forms ----

AmountDialogForm::AmountDialogForm(QWidget *parent) : QWidget(parent) {
    setMaximumWidth(kInviteStyle.formMaxWidth);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kInviteStyle.formSpacing);
}

// Deletes the two action buttons if no dialog has adopted them. Once they have a parent, that
// parent deletes them, and deleting them here too would free them twice. Both members are
// QPointers, so a button already destroyed along with its dialog reads as null and is skipped.
AmountDialogForm::~AmountDialogForm() {
    if (submit_ && !submit_->parent()) delete submit_;
    if (cancel_ && !cancel_->parent()) delete cancel_;
}

QLineEdit *AmountDialogForm::addField(const QString &label, const QString &hint, const QString &initial) {
    column_->addWidget(new RoleLabel(label, ThemeHost::current().text.titleSmall));
    auto *edit = new QLineEdit(initial);
    edit->setPlaceholderText(hint);
    edit->setAccessibleName(label);
    edit->setMinimumHeight(kInviteStyle.fieldHeight);
    column_->addWidget(edit);
    // Enter in a field does the same as the confirm button. submit() is virtual, so the derived
    // form's checks run either way.
    connect(edit, &QLineEdit::returnPressed, this, &AmountDialogForm::submit);
    // Kept so that setSubmitting can lock the field while a request is under way; a field added
    // past this method would stay editable.
    fields_.push_back(edit);
    return edit;
}

void AmountDialogForm::addNote(const QString &text) {
    column_->addWidget(new RoleLabel(text, ThemeHost::current().text.bodySmall, &ColorScheme::onSurfaceVariant));
}

// Creates the error line and both buttons, which setError, errorText and setSubmitting use without
// a null check, so it has to run before any of them. The error line goes to the end of the column,
// so fields and notes must already be in place.
void AmountDialogForm::finish(const QString &confirmText) {
    error_ = new RoleLabel(QString(), ThemeHost::current().text.bodySmall, &ColorScheme::error);
    error_->setWordWrap(true);
    error_->hide();
    column_->addWidget(error_);
    cancel_ = new TextButton(appLocalizations().cancel());
    // Closes with false, which InvitePage::withdraw reads as nothing sent, so no success message
    // appears.
    connect(cancel_, &QAbstractButton::clicked, this, [this] { closeDialog(this, QVariant(false)); });
    auto *confirm = new FilledButton(confirmText);
    confirm->setAccessibleName(confirmText);
    connect(confirm, &QAbstractButton::clicked, this, &AmountDialogForm::submit);
    // The confirm button is wrapped in the slot, and it is the slot that the dialog receives as
    // its action. Neither it nor Cancel is put into the form's own column.
    submit_ = new BusySlot(confirm);
}

BusySlot *AmountDialogForm::submitSlot() const { return submit_; }

TextButton *AmountDialogForm::cancelButton() const { return cancel_; }

QString AmountDialogForm::errorText() const { return error_->text(); }

void AmountDialogForm::setError(const QString &text, QWidget *atFault) {
    error_->setText(text);
    error_->setAccessibleName(text);
    // An empty text hides the line, so a form without an error keeps no blank row. send() relies
    // on this to clear an old message before a new attempt.
    error_->setVisible(!text.isEmpty());
    // A screen reader tells the refusal with the control it is about, and the user lands on
    // that control to put it right; the line under the form says it to everyone else.
    if (faulted_ && faulted_ != atFault) faulted_->setAccessibleDescription(QString());
    // Remembers where the description was put so the next call can take it off again. If the same
    // control is at fault twice it is not cleared first, as the new text overwrites the old one
    // below.
    faulted_ = atFault;
    // Without a control to blame, as when the request itself failed, the focus stays where it is.
    if (!atFault) return;
    atFault->setAccessibleDescription(text);
    atFault->setFocus(Qt::OtherFocusReason);
}

// Locks or unlocks the form as a whole. Cancel is locked as well, so it cannot close the dialog
// while the answer to a request is still open. Derived forms extend this for controls that are not
// in fields_.
void AmountDialogForm::setSubmitting(bool on) {
    submitting_ = on;
    submit_->setBusy(on);
    cancel_->setEnabled(!on);
    for (auto *field : fields_) field->setEnabled(!on);
}

// Runs the action with the form locked. Finishing without an exception counts as success and
// closes the dialog with true; an exception brings the form back with its input intact. The caller
// must have checked isSubmitting() beforehand, as there is no guard here.
void AmountDialogForm::send(std::function<QCoro::Task<bool>()> action) {
    setSubmitting(true);
    setError(QString());
    // The form is captured through a QPointer because it may be destroyed while the request runs;
    // the action is moved in so that it belongs to the detached work and not to the form.
    detach(this, [self = QPointer<AmountDialogForm>(this), action = std::move(action)](OwnerGuard) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            auto sending = action();
            co_await std::move(sending);
        } catch (...) {
            // The exception is only stored here. Whether the form still exists has to be settled
            // first, and the code below does that once for both outcomes.
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (!failure) {
            // The form stays in its submitting state on this path, so a late Enter or click is
            // turned away by submit() and cannot send the same request again while the dialog
            // closes.
            closeDialog(self, QVariant(true));
            co_return;
        }
        // The dialog stays open with the user's input and says why.
        self->setError(Request::userVisibleError(failure));
        self->setSubmitting(false);
    });
}

// ---- the withdraw form ----

WithdrawForm::WithdrawForm(InviteStat stat, CommissionConfig config, QString currencySymbol, Submit submit,
                           QWidget *parent)
    : AmountDialogForm(parent), stat_(stat), config_(std::move(config)), symbol_(std::move(currencySymbol)),
      action_(std::move(submit)) {
    setObjectName(QStringLiteral("withdrawForm"));
    // Reads config_, since the parameter was moved from in the initialiser list. The first method
    // is preselected; with no methods method_ stays empty and no chip is built.
    if (!config_.withdrawMethods.empty()) method_ = config_.withdrawMethods.front();
    column()->addWidget(new RoleLabel(appLocalizations().withdrawMethod(), ThemeHost::current().text.titleSmall));
    auto *chipsRow = new QWidget;
    auto *chips = new QHBoxLayout(chipsRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(kInviteStyle.rowSpacing);
    for (const auto &method : config_.withdrawMethods) {
        auto *chip = new ChoiceChip(QString::fromStdString(method));
        chip->setChecked(method == method_);
        connect(chip, &QAbstractButton::clicked, this, [this, chip, method] {
            method_ = method;
            // Sets every chip, the clicked one included, so clicking the chip that is already
            // chosen leaves it chosen instead of switching it off. That keeps the marked chip in
            // step with method_.
            for (auto *c : chips_) c->setChecked(c == chip);
        });
        chips_.push_back(chip);
        chips->addWidget(chip);
    }
    groupChoices({chips_.begin(), chips_.end()});
    chips->addStretch(1);
    column()->addWidget(chipsRow);

    account_ = addField(appLocalizations().withdrawAccount(), appLocalizations().withdrawAccountPlaceholder(),
                        kDefaultWithdrawAccount);
    amount_ = addField(appLocalizations().withdrawAmount(), appLocalizations().withdrawAmountPlaceholder(), QString());
    // This is a hint to on-screen keyboards and does not filter what is typed or pasted, so
    // submit() still has to check the text.
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    addNote(appLocalizations().availableCommissionAmount(money(symbol_, stat_.availableCommission)));
    // A minimum of zero or less means there is nothing to tell, and the note is left out.
    if (config_.minWithdrawAmount > 0)
        addNote(appLocalizations().minWithdrawAmountHint(money(symbol_, config_.minWithdrawAmount)));
    finish(appLocalizations().withdrawConfirm());
}

// send() reaches this override through the virtual call, so the chips are locked together with the
// fields and the chosen method cannot change under a running request.
void WithdrawForm::setSubmitting(bool on) {
    AmountDialogForm::setSubmitting(on);
    for (auto *chip : chips_) chip->setEnabled(!on);
}

void WithdrawForm::submit() {
    // Both Enter and the confirm button lead here, so a second press while a request runs must
    // stop before it sends the withdrawal again.
    if (isSubmitting()) return;
    // Trimmed here, as it is sent: the check alone trims only ASCII blanks, and an account of
    // ideographic spaces must not go out empty.
    const std::string account = account_->text().trimmed().toStdString();
    // Gives either a refusal or the amount in cents. The available commission and the minimum are
    // those the form was opened with, not the cells' current values.
    auto outcome = checkWithdraw({account, method_, amount_->text().toStdString()}, stat_.availableCommission,
                                 config_.minWithdrawAmount);
    if (auto *refusal = std::get_if<WithdrawRefusal>(&outcome)) {
        // The amount is the field to correct for every refusal except accountRequired. That one
        // may also come back with the account filled in; the focus then goes to the first method
        // chip, or to the account field if there are no chips.
        QWidget *atFault = amount_;
        if (*refusal == WithdrawRefusal::accountRequired)
            atFault = account_->text().trimmed().isEmpty() || chips_.isEmpty() ? static_cast<QWidget *>(account_)
                                                                                : chips_.front();
        setError(withdrawRefusalText(*refusal, symbol_, config_.minWithdrawAmount), atFault);
        return;
    }
    // Captures copies and not the form, so the running request depends on nothing the form owns
    // and survives the dialog being destroyed.
    send([action = action_, account, cents = std::get<std::int64_t>(outcome), method = method_] {
        return action(account, cents, method);
    });
}

// ---- the invitation screen ----

InvitePage::InvitePage(AccountPageEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("InvitePage"));
    auto *body = new QWidget;
    // Holds the loading view, the error view and, while there is data, the content. The first two
    // are built once and stay; render() replaces the third.
    stack_ = new QStackedLayout(body);

    loadingView_ = new QWidget;
    auto *lv = new QVBoxLayout(loadingView_);
    auto *ring = new CommonCircleLoading;
    ring->setFixedSize(kInviteStyle.loadingSize, kInviteStyle.loadingSize);
    lv->addWidget(ring, 0, Qt::AlignCenter);
    stack_->addWidget(loadingView_);

    errorView_ = new QWidget;
    auto *ev = new QVBoxLayout(errorView_);
    ev->addStretch(1);
    errorLabel_ = new RoleLabel(QString(), ThemeHost::current().text.bodyMedium, &ColorScheme::error);
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);
    ev->addWidget(errorLabel_);
    auto *retry = new FilledButton(QString());
    textFromCatalogue(retry, &AppLocalizations::retry);
    retry->setTonal(true);
    connect(retry, &QAbstractButton::clicked, this, &InvitePage::refresh);
    ev->addWidget(retry, 0, Qt::AlignHCenter);
    ev->addStretch(1);
    stack_->addWidget(errorView_);

    auto *refreshButton = new IconButton("refresh", &AppLocalizations::refresh);
    connect(refreshButton, &QAbstractButton::clicked, this, &InvitePage::refresh);
    CommonScaffoldProps props;
    // Given as a function instead of a finished text, so the title can be asked for again after
    // the language changes.
    props.titleText = [] { return appLocalizations().invite(); };
    props.body = body;
    props.actions = {refreshButton};
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(new CommonScaffold(props, this));

    // One generic lambda serves all four cells although their value types differ. It ignores the
    // value it is given, because render() reads the cells itself.
    auto redraw = [this](const auto &) { render(); };
    watches_.push_back(env_.cells->listen(inviteProvider, redraw));
    watches_.push_back(env_.cells->listen(commissionRecordsProvider, redraw));
    watches_.push_back(env_.cells->listen(commissionConfigProvider, redraw));
    watches_.push_back(env_.cells->listen(guestConfigProvider, redraw));
    redrawOnViewChange(this, [this] { render(); });
    // loading_ starts out true, so this shows the loading view, or the content straight away if
    // the invite cell already holds data from earlier.
    render();
    // The first load starts once the screen is built.
    QTimer::singleShot(0, this, &InvitePage::refresh);
}

InvitePage::~InvitePage() = default;

QString InvitePage::currencySymbol() const { return QString::fromStdString(currencySymbolOf(*env_.cells)); }

void InvitePage::render() {
    // Data takes precedence over both loading and error: a refresh with content on screen leaves
    // that content visible, and the error view appears only when there is nothing to show.
    const bool hasData = env_.cells->read(inviteProvider).has_value();
    // The content is built anew on every change: the keyboard on the transfer's place (the
    // button, or its holder through a wait) goes to that place in the new content.
    bool transferHadFocus = false;
    if (content_) {
        // Found by object name, because content_ is a plain widget. The name must match the one
        // set in buildContent, or the keyboard focus is lost on each rebuild.
        auto *slot = content_->findChild<BusySlot *>(QStringLiteral("transferSlot"));
        QWidget *focus = QApplication::focusWidget();
        // Has to be worked out before the old content is taken off the stack, since a hidden
        // widget gives up the focus.
        transferHadFocus = slot && focus && (focus == slot || slot->isAncestorOf(focus));
        stack_->removeWidget(content_);
        // Deferred, because render() is often reached from a click on a button inside this very
        // content, as with transfer(). Deleting it at once would destroy the button while its
        // signal is still being delivered.
        content_->deleteLater();
        content_ = nullptr;
    }
    if (hasData) {
        content_ = buildContent();
        stack_->addWidget(content_);
        stack_->setCurrentWidget(content_);
        if (transferHadFocus) {
            auto *slot = content_->findChild<BusySlot *>(QStringLiteral("transferSlot"));
            // Through the wait, and once there is nothing left to move, the holder keeps the
            // keyboard and reads as the button.
            if (slot->busy() || !slot->button()->isEnabled()) slot->setFocus(Qt::OtherFocusReason);
            else slot->button()->setFocus(Qt::OtherFocusReason);
        }
    } else if (errorText_ && !loading_) {
        errorLabel_->setText(*errorText_);
        errorLabel_->setAccessibleName(*errorText_);
        stack_->setCurrentWidget(errorView_);
    } else {
        // Loading, or emptied while shown (sign-out): the loading view either way.
        stack_->setCurrentWidget(loadingView_);
    }
}

QWidget *InvitePage::buildContent() {
    // Read without a check: render() calls this method only when the cell has a value, and any new
    // caller must do the same. The data is copied, so the build does not depend on the cell
    // staying unchanged.
    const InviteData data = *env_.cells->read(inviteProvider);
    const InviteStat stat = data.stat;
    const auto symbol = currencySymbol();
    std::optional<CommissionConfig> config;
    // Stays empty until the settings have loaded, which keeps the withdraw button away further
    // down.
    if (auto *loaded = loadedCommissionConfig(env_.cells->read(commissionConfigProvider))) config = *loaded;
    const std::vector<CommissionRecord> records = env_.cells->read(commissionRecordsProvider);
    const auto &text = ThemeHost::current().text;

    QVBoxLayout *column = nullptr;
    auto *scroll = accountColumn(&column, kInviteStyle.maxColumn);

    // 1. Statistics.
    auto *stats = new AccountCard;
    stats->setObjectName(QStringLiteral("statsCard"));
    auto *statsRow = new QHBoxLayout;
    statsRow->setSpacing(0);
    statsRow->addWidget(
        statItem("group", QString::number(stat.registeredCount), appLocalizations().registeredCountLabel()),
        1);
    statsRow->addWidget(new VerticalRule);
    statsRow->addWidget(statItem("monetization_on", money(symbol, stat.effectiveCommission),
                                 appLocalizations().effectiveCommission()),
                        1);
    statsRow->addWidget(new VerticalRule);
    statsRow->addWidget(statItem("hourglass_empty", money(symbol, stat.pendingCommission),
                                 appLocalizations().pendingConfirm()),
                        1);
    statsRow->addWidget(new VerticalRule);
    statsRow->addWidget(statItem("percent", QString::number(stat.commissionRate) + QStringLiteral("%"),
                                 appLocalizations().commissionRateLabel()),
                        1);
    stats->body()->addLayout(statsRow);
    column->addWidget(stats);

    // 2. Balance.
    auto *summary = new QWidget;
    auto *sv = new QVBoxLayout(summary);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->addWidget(new RoleLabel(appLocalizations().availableCommission(), text.labelLarge,
                                &ColorScheme::onPrimaryContainer));
    auto amountFont = toBold(text.headlineMedium);
    // The container's content colour: the primary colour itself is too close to the
    // container's in the dark theme.
    auto *amount = new ElidedLabel(money(symbol, stat.availableCommission), amountFont, &ColorScheme::onPrimaryContainer);
    amount->setObjectName(QStringLiteral("availableAmount"));
    sv->addWidget(amount);
    auto *buttons = new QWidget;
    auto *bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(kInviteStyle.rowSpacing);
    auto *transferButton = new FilledButton(appLocalizations().transferToBalance());
    transferButton->setIconName("swap_horiz");
    transferButton->setAccessibleName(appLocalizations().transferToBalance());
    connect(transferButton, &QAbstractButton::clicked, this, &InvitePage::transfer);
    auto *transferSlot = new BusySlot(transferButton);
    transferSlot->setObjectName(QStringLiteral("transferSlot"));
    // The slot is new on every build, so its busy state has to be restored from the page's flag.
    // This is how a transfer that spans several renders keeps showing as running; generating_ does
    // the same for the code button.
    transferSlot->setBusy(transferring_);
    // Skipped during a transfer, so a rebuild caused by new data leaves the button as setBusy put
    // it.
    if (!transferring_) transferButton->setEnabled(stat.availableCommission > 0);
    bl->addWidget(transferSlot);
    // Two different states: with the settings not loaded or withdrawals closed there is no button
    // at all, while with no methods or no commission it is there but disabled.
    if (config && !config->withdrawClosed) {
        auto *withdrawButton = new FilledButton(appLocalizations().withdraw());
        withdrawButton->setOutlined(true);
        withdrawButton->setIconName("account_balance_wallet");
        withdrawButton->setAccessibleName(appLocalizations().withdraw());
        withdrawButton->setEnabled(!config->withdrawMethods.empty() && stat.availableCommission > 0);
        connect(withdrawButton, &QAbstractButton::clicked, this, &InvitePage::withdraw);
        bl->addWidget(withdrawButton);
    }
    // Under the amount (a narrow card) the buttons start where the amount starts.
    bl->addStretch(1);
    column->addWidget(new BalanceCard(summary, buttons));

    // 3. Invite codes.
    auto *codesCard = new AccountCard;
    codesCard->setObjectName(QStringLiteral("codesCard"));
    auto *generate = new TextButton(appLocalizations().generate());
    generate->setAccessibleName(appLocalizations().generate());
    connect(generate, &QAbstractButton::clicked, this, &InvitePage::generateInviteCode);
    auto *generateSlot = new BusySlot(generate);
    generateSlot->setBusy(generating_);
    codesCard->body()->addWidget(cardHeader("card_giftcard", appLocalizations().inviteCode(), generateSlot));
    codesCard->body()->addWidget(new Divider);
    if (data.codes.empty()) {
        codesCard->body()->addWidget(inviteEmptyState(appLocalizations().noInviteCodes()));
    } else {
        for (const auto &code : data.codes) {
            auto *row = new QWidget;
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            auto mono = toJetBrainsMono(text.titleMedium);
            mono.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
            auto codeText = QString::fromStdString(code.code);
            auto *label = new ElidedLabel(codeText, mono);
            h->addWidget(label, 1);
            auto *copy =
                new IconButton("content_copy", appLocalizations().copied() + QStringLiteral(": ") + codeText);
            copy->setAccessibleName(appLocalizations().copyText(codeText));
            copy->setToolTip(codeText);
            // The text is captured by value, as the code list it came from is local to this method
            // and gone by the time of a click.
            connect(copy, &QAbstractButton::clicked, this, [this, codeText] { copyCode(codeText); });
            h->addWidget(copy);
            row->setAccessibleName(codeText);
            codesCard->body()->addWidget(row);
        }
    }
    column->addWidget(codesCard);

    // 4. Commission records.
    auto *recordsCard = new AccountCard;
    recordsCard->setObjectName(QStringLiteral("recordsCard"));
    recordsCard->body()->addWidget(cardHeader("receipt_long", appLocalizations().commissionDetails()));
    recordsCard->body()->addWidget(new Divider);
    if (records.empty()) {
        recordsCard->body()->addWidget(inviteEmptyState(appLocalizations().noRecords()));
    } else {
        for (const auto &record : records) {
            auto *row = new QWidget;
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, kInviteStyle.recordPaddingY, 0, kInviteStyle.recordPaddingY);
            auto *left = new QVBoxLayout;
            left->setSpacing(kInviteStyle.recordLineGap);
            left->addWidget(new ElidedLabel(QString::fromStdString(record.tradeNo), toJetBrainsMono(text.bodyMedium)));
            // Formatted with an empty symbol because the localised sentence takes the symbol as an
            // argument of its own and places it itself.
            auto orderAmount = QString::fromStdString(moneyText("", record.orderAmount));
            left->addWidget(
                new RoleLabel(appLocalizations().orderAmountWithDate(
                                  symbol, orderAmount, QString::fromStdString(record.createdAtFormatted())),
                              text.bodySmall, &ColorScheme::onSurfaceVariant));
            h->addLayout(left, 1);
            auto *gain = new RoleLabel(QStringLiteral("+") + money(symbol, record.getAmount), toBold(text.titleSmall),
                                       &ColorScheme::tertiary);
            h->addWidget(gain);
            recordsCard->body()->addWidget(row);
        }
        // Closes a list that has records; an empty list shows the empty state instead.
        auto *end = new RoleLabel(appLocalizations().noMoreData(), text.bodySmall, &ColorScheme::outline);
        end->setAlignment(Qt::AlignCenter);
        recordsCard->body()->addWidget(end);
    }
    column->addWidget(recordsCard);
    column->addStretch(1);
    return scroll;
}

void InvitePage::refresh() {
    // The flag is set and the old error dropped before rendering, so a press on Retry switches
    // from the error view to the loading view at once.
    loading_ = true;
    errorText_.reset();
    render();
    auto *cells = env_.cells;
    detach(this, [self = QPointer<InvitePage>(this), cells](OwnerGuard) -> QCoro::Task<void> {
        // The three start together and are awaited together; the first failure to occur
        // is the one shown (the settings hold theirs in their cell).
        auto order = std::make_shared<std::vector<std::exception_ptr>>();
        // QCoro tasks start running when they are called, so all three requests are under way
        // before the first co_await below.
        auto invite = collectFailure(cells->notifier(inviteProvider).fetchInvite(), order);
        auto config = cells->notifier(commissionConfigProvider).fetchConfig();
        auto records = collectFailure(cells->notifier(commissionRecordsProvider).fetchRecords(), order);
        co_await std::move(invite);
        co_await std::move(config);
        co_await std::move(records);
        if (!self) co_return;
        // The list is in order of failure, not of awaiting: if the records fail while the invite
        // request is still running, the records' error is at the front and is the one shown.
        if (!order->empty()) self->errorText_ = Request::userVisibleError(order->front());
        self->loading_ = false;
        self->render();
    });
}

void InvitePage::generateInviteCode() {
    // A second press while a code is being created is ignored, so one wait yields one request. The
    // flag must be set before render(), which builds the busy slot from it.
    if (generating_) return;
    generating_ = true;
    render();
    InviteNotifier *notifier = &env_.cells->notifier(inviteProvider);
    detach(this, [self = QPointer<InvitePage>(this), notifier](OwnerGuard) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            auto saving = notifier->saveInviteCode();
            co_await std::move(saving);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) showSnackBar(self, Request::userVisibleError(failure));
        else showSnackBar(self, appLocalizations().inviteCodeCreated(), SnackBarTone::normal, kShortMessageMs);
        self->generating_ = false;
        self->render();
    });
}

void InvitePage::copyCode(const QString &code) {
    if (auto *clipboard = QGuiApplication::clipboard()) clipboard->setText(code);
    showSnackBar(this, appLocalizations().copied(), SnackBarTone::normal, kShortMessageMs);
}

void InvitePage::transfer() {
    // One transfer at a time: a second tap while one runs would move the same commission
    // twice.
    if (transferring_) return;
    const auto &data = env_.cells->read(inviteProvider);
    // Repeats the condition under which the button is enabled, because this method is public and
    // can be called without the button.
    if (!data || data->stat.availableCommission <= 0) return;
    // The whole commission the card shows, without asking.
    const auto amount = data->stat.availableCommission;
    transferring_ = true;
    render();
    InviteNotifier *notifier = &env_.cells->notifier(inviteProvider);
    detach(this, [self = QPointer<InvitePage>(this), notifier, amount](OwnerGuard) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            auto moving = notifier->transferCommission(amount);
            co_await std::move(moving);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        showSnackBar(self, failure ? Request::userVisibleError(failure) : appLocalizations().transferSuccess());
        self->transferring_ = false;
        self->render();
    });
}

void InvitePage::withdraw() {
    const auto &data = env_.cells->read(inviteProvider);
    const auto *config = loadedCommissionConfig(env_.cells->read(commissionConfigProvider));
    // Without both values there is nothing to build the form from, so the call does nothing.
    if (!data || !config) return;
    InviteNotifier *notifier = &env_.cells->notifier(inviteProvider);
    // Captures only the notifier, so the callback does not depend on the page. The parameters are
    // taken by value because they must live in the coroutine's frame across the wait.
    WithdrawForm::Submit submit = [notifier](std::string account, std::int64_t cents,
                                             std::string method) -> QCoro::Task<bool> {
        auto sending = notifier->withdrawCommission(std::move(account), cents, std::move(method));
        bool done = co_await std::move(sending);
        co_return done;
    };
    // The form gets the statistics, settings and symbol as they are now; what an open dialog shows
    // and checks against does not follow later changes in the cells.
    auto *form = new WithdrawForm(data->stat, *config, currencySymbol(), std::move(submit));
    CommonDialogProps props;
    props.title = &AppLocalizations::withdrawTitle;
    props.child = form;
    // Hands the form's buttons to the dialog's action row, which adopts them and so ends the
    // form's duty to delete them.
    props.actions = {form->cancelButton(), form->submitSlot()};
    auto *dialog = new CommonDialog(std::move(props));
    dialog->setObjectName(QStringLiteral("withdrawDialog"));
    detach(this, [self = QPointer<InvitePage>(this), dialog](OwnerGuard) -> QCoro::Task<void> {
        auto showing = showCommonDialog(self, dialog);
        auto result = co_await std::move(showing);
        if (!self) co_return;
        // The result is true after a completed send and false after Cancel. A result that holds no
        // bool counts as false too, so closing the dialog any other way shows no success message.
        if (resultAs<bool>(result).value_or(false)) showSnackBar(self, appLocalizations().withdrawSuccess());
    });
}

} // namespace novarel
