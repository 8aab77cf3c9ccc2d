/*
 * Builds the ticket screens: a list of cards, a dialog form for a new ticket, and a detail page
 * with messages, a reply box and polling. Notifiers fetch and change tickets in shared cells; each
 * page listens to its cell and redraws from it in render(). Requests run as detached coroutines
 * that hold their widget through a QPointer and check it before touching it again, since it may be
 * destroyed during a wait. A ticket reaches the detail page as fields in a location string, so
 * that page knows the subject and status before its own cell holds anything.
 */
#include "pages/tickets/ticket_pages.h"

#include "widgets/text/window_retexting.h"

#include "common/detach.h"
#include "common/text_styles.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "models/panel_invite.h"
#include "models/panel_text.h"
#include "pages/me/account_parts.h"
#include "providers/request.h"
#include "providers/tickets.h"
#include "widgets/animation/effects.h"
#include "widgets/button/buttons.h"
#include "widgets/card/card.h"
#include "widgets/card/tags.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/empty/null_status.h"
#include "widgets/list/list_item.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/choice_role.h"
#include "widgets/style/text_theme.h"
#include "widgets/style/view_context.h"
#include "widgets/text/outside_text.h"
#include "widgets/text/paged_text.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <memory>

namespace novarel {

namespace {

// The three values that end in "Lines" count text lines and are multiplied by the font's line
// spacing where they are used; the others go to layouts and widgets as sizes.
struct TicketPagesStyle {
    int loadingSize = 28;
    int cardGap = tokens::space::md;
    int maxColumn = 760;
    int formMaxWidth = 480;
    int messageLines = 6;
    int replyMinLines = 3;
    int replyMaxLines = 6;
    int emptyHeight = 240;
    int formSpacing = 10;
    int fieldHeight = 40;
    int chipSpacing = tokens::space::sm;
    int editorPadding = tokens::space::lg; // what a text box adds to its lines
    int messageLineGap = tokens::space::xs;
};
const TicketPagesStyle kTicketStyle{};
// How many ticket cards the list lays out at once; "More" adds the next batch.
constexpr std::size_t kTicketBatch = 50;

QString timeText(std::int64_t seconds) { return QString::fromStdString(localDateTimeText(seconds)); }

// Returned without a parent; the stacked layout it is added to takes it over.
QWidget *loadingView() {
    auto *view = new QWidget;
    auto *v = new QVBoxLayout(view);
    auto *ring = new CommonCircleLoading;
    ring->setFixedSize(kTicketStyle.loadingSize, kTicketStyle.loadingSize);
    v->addWidget(ring, 0, Qt::AlignCenter);
    return view;
}

// The label is a pointer to a catalogue entry, not a finished text, so the lambda looks the words
// up again in the current language each time it is called.
QWidget *ticketEmptyState(CatalogueText label) {
    auto *status = new NullStatus([label] { return (appLocalizations().*label)(); }, EmptyIllustration::data);
    status->setMinimumHeight(kTicketStyle.emptyHeight);
    nameFromCatalogue(status, label);
    return status;
}

// Text and colours are fixed when the tag is made. It follows a change of language or theme only
// because the pages build a new one when they redraw. The context widget just supplies the colour
// scheme.
StatusTag *statusTag(QWidget *context, bool open) {
    const auto &scheme = colorScheme(context);
    auto *tag =
        open ? new StatusTag(appLocalizations().ticketStatusOpen(), QColor::fromRgba(scheme.primaryContainer),
                             QColor::fromRgba(scheme.onPrimaryContainer))
             : new StatusTag(appLocalizations().ticketStatusClosed(),
                             QColor::fromRgba(scheme.surfaceContainerHighest),
                             QColor::fromRgba(scheme.onSurfaceVariant));
    tag->setAccessibleName(open ? appLocalizations().ticketStatusOpen()
                                : appLocalizations().ticketStatusClosed());
    return tag;
}

// Callers append their own rows to body(), below the title and divider added here. The title is
// plain text, so a language change needs a new card.
AccountCard *titledCard(const QString &title) {
    auto *card = new AccountCard;
    card->body()->addWidget(new RoleLabel(title, toBold(ThemeHost::current().text.titleMedium)));
    card->body()->addWidget(new Divider);
    return card;
}

// The close confirmation; true only for Confirm.
QCoro::Task<bool> confirmClose(QWidget *context) {
    auto *text = new RoleLabel(appLocalizations().closeTicketConfirm(), ThemeHost::current().text.bodyMedium);
    text->setWordWrap(true);
    textFromCatalogue(text, &AppLocalizations::closeTicketConfirm);
    auto *cancel = new TextButton(appLocalizations().cancel());
    textFromCatalogue(cancel, &AppLocalizations::cancel);
    auto *confirm = new FilledButton(appLocalizations().confirm());
    textFromCatalogue(confirm, &AppLocalizations::confirm);
    CommonDialogProps props;
    props.title = &AppLocalizations::closeTicket;
    props.child = text;
    props.actions = {cancel, confirm};
    auto *dialog = new CommonDialog(std::move(props));
    // Each button answers with an explicit bool, which is read back from the dialog's result
    // below.
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, [cancel] { closeDialog(cancel, QVariant(false)); });
    QObject::connect(confirm, &QAbstractButton::clicked, dialog, [confirm] { closeDialog(confirm, QVariant(true)); });
    auto showing = showCommonDialog(context, dialog);
    auto result = co_await std::move(showing);
    // A dialog that ends with no bool, for instance because it was dismissed, counts as a refusal,
    // so the ticket is closed only after an explicit yes.
    co_return resultAs<bool>(result).value_or(false);
}

// Packs a ticket into the QVariant that a dialog can return as its result. The keys must match
// those in ticketFromVariant(). The integers are cast to qlonglong because std::int64_t is plain
// long on some platforms, which QVariant's constructors do not take without ambiguity.
QVariantMap ticketToVariant(const Ticket &t) {
    return {{QStringLiteral("id"), QVariant::fromValue<qlonglong>(t.id)},
            {QStringLiteral("subject"), QString::fromStdString(t.subject)},
            {QStringLiteral("level"), QVariant::fromValue<qlonglong>(t.level)},
            {QStringLiteral("status"), QVariant::fromValue<qlonglong>(t.status)},
            {QStringLiteral("createdAt"), QVariant::fromValue<qlonglong>(t.createdAt)},
            {QStringLiteral("updatedAt"), QVariant::fromValue<qlonglong>(t.updatedAt)}};
}

// The inverse of ticketToVariant(). A missing or misspelt key raises no error: value() yields an
// invalid QVariant, which converts to 0 or an empty string, so a new field has to be added in both
// functions.
Ticket ticketFromVariant(const QVariantMap &m) {
    Ticket t;
    t.id = m.value(QStringLiteral("id")).toLongLong();
    t.subject = m.value(QStringLiteral("subject")).toString().toStdString();
    t.level = m.value(QStringLiteral("level")).toLongLong();
    t.status = m.value(QStringLiteral("status")).toLongLong();
    t.createdAt = m.value(QStringLiteral("createdAt")).toLongLong();
    t.updatedAt = m.value(QStringLiteral("updatedAt")).toLongLong();
    return t;
}

} // namespace

// Only 0 and 2 have their own branch. Level 1 and any value outside the range, say 7, read as
// medium, so an unexpected number still gets a label.
QString ticketLevelText(std::int64_t level) {
    if (level == 0) return appLocalizations().ticketLevelLow();
    if (level == 2) return appLocalizations().ticketLevelHigh();
    return appLocalizations().ticketLevelMedium();
}

// Only the subject can contain characters that mean something in a query, so it alone is encoded.
// For id 12, subject "A&B" and level 1 the query begins "?id=12&subject=A%26B&level=1"; unencoded,
// the "&" would end the subject after "A".
QString ticketDetailLocation(const Ticket &t) {
    // Joined piece by piece: the encoded subject holds "%" signs that arg() would take for
    // its own markers.
    const auto subject = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(t.subject)));
    return QString::fromLatin1(AppRoutes::ticketDetail) + QStringLiteral("?id=") + QString::number(t.id) +
           QStringLiteral("&subject=") + subject + QStringLiteral("&level=") + QString::number(t.level) +
           QStringLiteral("&status=") + QString::number(t.status) + QStringLiteral("&createdAt=") +
           QString::number(t.createdAt) + QStringLiteral("&updatedAt=") + QString::number(t.updatedAt);
}

// The values are matched to Ticket's fields by position. Most of them are integers, so a swapped
// pair, such as level and status, would still compile.
Ticket ticketFromRoute(const TicketRouteArgs &args) {
    return Ticket{args.id, args.subject.toStdString(), args.level, args.status, args.createdAt, args.updatedAt};
}

// ---- the new-ticket form ----

CreateTicketForm::CreateTicketForm(Submit submit, QWidget *parent) : QWidget(parent), action_(std::move(submit)) {
    setObjectName(QStringLiteral("createTicketForm"));
    setMaximumWidth(kTicketStyle.formMaxWidth);
    const auto &text = ThemeHost::current().text;
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(kTicketStyle.formSpacing);
    // Every text here is read again when the language changes while the dialog is open.
    const auto caption = [&text](CatalogueText key) {
        auto *label = new RoleLabel((AppLocalizations().*key)(), text.titleSmall);
        textFromCatalogue(label, key);
        return label;
    };
    v->addWidget(caption(&AppLocalizations::ticketSubject));
    subject_ = new QLineEdit;
    subject_->setPlaceholderText(appLocalizations().ticketSubjectPlaceholder());
    subject_->setAccessibleName(appLocalizations().ticketSubject());
    subject_->setMinimumHeight(kTicketStyle.fieldHeight);
    // Return in the subject line and the create button both lead to submit(), so the checks live
    // there and not in the button's handler.
    connect(subject_, &QLineEdit::returnPressed, this, &CreateTicketForm::submit);
    v->addWidget(subject_);
    v->addWidget(caption(&AppLocalizations::ticketLevel));
    auto *chipsRow = new QWidget;
    auto *chips = new QHBoxLayout(chipsRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(kTicketStyle.chipSpacing);
    // The chips are added in level order, so a chip's index in levels_ is its level. setLevel()
    // and the language handler below both rely on that.
    for (std::int64_t level : {0, 1, 2}) {
        auto *chip = new ChoiceChip(ticketLevelText(level));
        connect(chip, &QAbstractButton::clicked, this, [this, level] { setLevel(level); });
        levels_.push_back(chip);
        chips->addWidget(chip);
    }
    groupChoices({levels_.begin(), levels_.end()});
    chips->addStretch(1);
    v->addWidget(chipsRow);
    v->addWidget(caption(&AppLocalizations::ticketMessage));
    message_ = new QPlainTextEdit;
    message_->setPlaceholderText(appLocalizations().ticketMessagePlaceholder());
    message_->setAccessibleName(appLocalizations().ticketMessage());
    // Tab moves on to the next control instead of typing a tab, so the keyboard can leave the text
    // box.
    message_->setTabChangesFocus(true);
    QFontMetrics fm(message_->font());
    // With a line spacing of 20, for example, six lines take 120, plus the padding.
    message_->setFixedHeight(fm.lineSpacing() * kTicketStyle.messageLines + kTicketStyle.editorPadding);
    v->addWidget(message_);
    // Medium is the preset. This has to come after the loop that fills levels_, or no chip would
    // be there to be checked.
    setLevel(1);

    // This button and the submit slot are created without a parent and are not added to the form's
    // layout, because they belong in the dialog's action row. showCreateDialog() passes them
    // there, and the destructor covers the case where nobody did.
    cancel_ = new TextButton(appLocalizations().cancel());
    textFromCatalogue(cancel_, &AppLocalizations::cancel);
    // Closing with no value is how the opener tells a cancelled form from a created ticket.
    connect(cancel_, &QAbstractButton::clicked, this, [this] { closeDialog(this, std::nullopt); });
    auto *create = new FilledButton(appLocalizations().createTicket());
    textFromCatalogue(create, &AppLocalizations::createTicket);
    // Covers the texts that textFromCatalogue() was not set up for: placeholders, accessible names
    // and the chips. What the user has typed and the chosen level are left alone.
    onLanguageChange(this, [this] {
        subject_->setPlaceholderText(appLocalizations().ticketSubjectPlaceholder());
        subject_->setAccessibleName(appLocalizations().ticketSubject());
        message_->setPlaceholderText(appLocalizations().ticketMessagePlaceholder());
        message_->setAccessibleName(appLocalizations().ticketMessage());
        for (qsizetype level = 0; level < levels_.size(); ++level) {
            levels_[level]->setText(ticketLevelText(static_cast<std::int64_t>(level)));
            levels_[level]->setAccessibleName(levels_[level]->text());
        }
    });
    connect(create, &QAbstractButton::clicked, this, &CreateTicketForm::submit);
    // The slot wraps the create button so that setSubmitting() can switch it between its normal
    // and busy state.
    submit_ = new BusySlot(create);
}

// The form goes on driving both action widgets after the dialog has taken them, so they must stay
// alive as long as a submission can change their state.
BusySlot *CreateTicketForm::submitSlot() const { return submit_; }

TextButton *CreateTicketForm::cancelButton() const { return cancel_; }

// Runs through the two action widgets that sit outside the form's layout. One that was given a
// parent is deleted by that parent; one still without a parent would leak, so it is deleted here.
CreateTicketForm::~CreateTicketForm() {
    if (submit_ && !submit_->parent()) delete submit_;
    if (cancel_ && !cancel_->parent()) delete cancel_;
}

// Stores the level and checks the chip whose index equals it: level 2 checks the third chip and
// unchecks the other two.
void CreateTicketForm::setLevel(std::int64_t level) {
    level_ = level;
    for (int i = 0; i < levels_.size(); ++i) levels_[i]->setChecked(i == level);
}

// Locks the whole form while a request runs, so the visible subject, message and level stay what
// was sent. It is undone only after a failure; after a success the dialog closes instead.
void CreateTicketForm::setSubmitting(bool on) {
    submitting_ = on;
    submit_->setBusy(on);
    cancel_->setEnabled(!on);
    subject_->setEnabled(!on);
    message_->setEnabled(!on);
    for (auto *chip : levels_) chip->setEnabled(!on);
}

// Trims before testing, so a subject or message of nothing but blanks counts as missing. The
// trimmed texts are also what is sent.
void CreateTicketForm::submit() {
    if (submitting_) return;
    auto subject = subject_->text().trimmed();
    auto message = message_->toPlainText().trimmed();
    if (subject.isEmpty() || message.isEmpty()) {
        showSnackBar(this, appLocalizations().ticketIncomplete());
        return;
    }
    // Set before the task starts, so that a second click or Return stops at the check above and
    // does not create the ticket twice.
    setSubmitting(true);
    // The task carries its own copies of the action, texts and level and needs the form only to
    // report the outcome. The form can vanish during the wait, hence the QPointer.
    detach(this, [self = QPointer<CreateTicketForm>(this), action = action_, subject = subject.toStdString(), message = message.toStdString(), level = level_](OwnerGuard) -> QCoro::Task<void> {
        std::exception_ptr failure;
        std::optional<Ticket> created;
        try {
            auto creating = action(std::move(subject), std::move(message), level);
            created = co_await std::move(creating);
        } catch (...) {
            // Kept rather than reported on the spot, so that the check for a destroyed form comes
            // before either outcome touches a widget.
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (!failure) {
            // Done on the panel; a ticket that could not be told apart is id 0: the list
            // shows it, no detail opens.
            closeDialog(self, QVariant(ticketToVariant(created.value_or(Ticket{}))));
            co_return;
        }
        // After a failure the dialog stays open with everything typed still in it, and unlocking
        // the form allows another try.
        showSnackBar(self, Request::userVisibleError(failure));
        self->setSubmitting(false);
    });
}

// ---- the ticket list ----

TicketListPage::TicketListPage(AccountPageEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("TicketListPage"));
    auto *body = new QWidget;
    stack_ = new QStackedLayout(body);
    loadingView_ = loadingView();
    stack_->addWidget(loadingView_);
    emptyView_ = ticketEmptyState(&AppLocalizations::ticketNoData);
    stack_->addWidget(emptyView_);

    refresh_ = new IconButton("refresh", &AppLocalizations::refresh);
    connect(refresh_, &QAbstractButton::clicked, this, [this] {
        // The refresh button shows the loading view while its load runs.
        loading_ = true;
        // Drawn before load() so that the ring shows and the refresh button is disabled before the
        // request begins, which keeps a second refresh from being started on top.
        render();
        load();
    });
    auto *add = new IconButton("add", &AppLocalizations::newTicket);
    connect(add, &QAbstractButton::clicked, this, &TicketListPage::showCreateDialog);
    CommonScaffoldProps props;
    props.titleText = [] { return appLocalizations().tickets(); };
    props.body = body;
    props.actions = {refresh_, add};
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(new CommonScaffold(props, this));

    // Tickets already loaded show at once; an empty cell shows the loading view first.
    const auto *known = loadedTickets(env_.cells->read(ticketListProvider));
    loading_ = !known || known->empty();
    // Anything that changes the list cell redraws the cards, including the detail page, which
    // fetches the list again after closing a ticket.
    watch_ = env_.cells->listen(ticketListProvider, [this](const TicketListState &) { render(); });
    redrawOnViewChange(this, [this] { render(); });
    render();
    // The first load leaves the screen as it is: tickets already loaded stay in view while it
    // runs (until it turns the cell to loading), an empty cell keeps the loading view.
    QTimer::singleShot(0, this, &TicketListPage::load);
}

TicketListPage::~TicketListPage() = default;

// Makes a fixed snapshot of one ticket. Nothing in the card updates in place; render() replaces
// it. The button handlers copy the ticket, so they do not depend on the vector it came from.
QWidget *TicketListPage::ticketCard(const Ticket &ticket) {
    const auto &text = ThemeHost::current().text;
    // The bounded form goes into the accessible names, while the visible title is given the full
    // subject and elides it to the width it has.
    const QString subject = boundedText(QString::fromStdString(ticket.subject));
    auto *card = new AccountCard;
    card->setAccessibleName(subject);
    auto *top = new QHBoxLayout;
    top->addWidget(new ElidedLabel(QString::fromStdString(ticket.subject), toBold(text.titleMedium)), 1);
    top->addWidget(statusTag(this, ticket.isOpen()));
    card->body()->addLayout(top);
    card->body()->addWidget(new Divider);
    card->body()->addWidget(new InfoRow(appLocalizations().ticketLevel(), ticketLevelText(ticket.level)));
    card->body()->addWidget(new InfoRow(appLocalizations().creationTime(), timeText(ticket.createdAt)));
    card->body()->addWidget(new InfoRow(appLocalizations().lastUpdated(), timeText(ticket.updatedAt)));
    card->body()->addWidget(new Divider);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    // A closed ticket gets no close button, only the one for its details.
    if (ticket.isOpen()) {
        auto *close = new TextButton(appLocalizations().closeTicket());
        close->setAccessibleName(appLocalizations().closeTicket() + QStringLiteral(": ") + subject);
        close->setProperty("error", true);
        connect(close, &QAbstractButton::clicked, this, [this, ticket] { closeTicket(ticket); });
        actions->addWidget(close);
    }
    auto *view = new TextButton(appLocalizations().viewDetails());
    view->setAccessibleName(appLocalizations().viewDetails() + QStringLiteral(": ") + subject);
    connect(view, &QAbstractButton::clicked, this, [this, ticket] {
        if (env_.push) env_.push(ticketDetailLocation(ticket));
    });
    actions->addWidget(view);
    card->body()->addLayout(actions);
    return card;
}

// Discards the old list and picks one of three views: loading, empty or cards. It can be called at
// any time, but each call starts again from the first batch of cards.
void TicketListPage::render() {
    refresh_->setEnabled(!loading_);
    if (list_) {
        stack_->removeWidget(list_);
        // Destroyed from the event loop and not at once, so a button inside the old list whose
        // signal is still being handled outlives this call.
        list_->deleteLater();
        list_ = nullptr;
    }
    // The flag wins over the cell: while it is set, a redraw caused by a cell change still shows
    // the ring. load() clears it when the fetch ends.
    if (loading_) {
        stack_->setCurrentWidget(loadingView_);
        return;
    }
    const auto *tickets = loadedTickets(env_.cells->read(ticketListProvider));
    // A list that is not there and a list with no entries look the same here; load() reports the
    // error, if there was one, in a snack bar.
    if (!tickets || tickets->empty()) {
        stack_->setCurrentWidget(emptyView_);
        return;
    }
    QVBoxLayout *column = nullptr;
    auto *scroll = accountColumn(&column, kTicketStyle.maxColumn);
    column->setSpacing(kTicketStyle.cardGap);
    const auto &text = ThemeHost::current().text;
    // The cards go in a batch at a time: a panel may list thousands of tickets, and a card
    // per ticket at once would hold up the window for as long as they take to lay out.
    auto shared = std::make_shared<const std::vector<Ticket>>(*tickets);
    auto *more = new TextButton(appLocalizations().more());
    more->setObjectName(QStringLiteral("moreTickets"));
    auto *end = new RoleLabel(appLocalizations().noMoreData(), text.bodySmall, &ColorScheme::outline);
    end->setAlignment(Qt::AlignCenter);
    column->addWidget(more, 0, Qt::AlignCenter);
    column->addWidget(end);
    column->addStretch(1);
    // The position is shared with the click handler so that it survives this function's return.
    // Both it and the copied tickets are released when the button is deleted with its list, since
    // that ends the connection.
    auto shown = std::make_shared<std::size_t>(0);
    // Inserts the next cards just above the button, which keeps them in list order. With 120
    // tickets the count goes 50, 100, 120; at 120 the button hides and the end note appears. With
    // 50 or fewer the button is never shown.
    const auto addBatch = [this, column, shared, shown, more, end] {
        const std::size_t upTo = std::min(shared->size(), *shown + kTicketBatch);
        for (; *shown < upTo; ++*shown) column->insertWidget(column->indexOf(more), ticketCard((*shared)[*shown]));
        more->setVisible(*shown < shared->size());
        end->setVisible(*shown == shared->size());
    };
    connect(more, &QAbstractButton::clicked, this, addBatch);
    addBatch();
    list_ = scroll;
    stack_->addWidget(list_);
    stack_->setCurrentWidget(list_);
}

// Waits for the fetch and then reads the outcome from the cell, where a failure is found as an
// error state.
void TicketListPage::load() {
    TicketListNotifier *notifier = &env_.cells->notifier(ticketListProvider);
    detach(this, [self = QPointer<TicketListPage>(this), notifier](OwnerGuard) -> QCoro::Task<void> {
        auto loading = notifier->fetchTickets();
        co_await std::move(loading);
        if (!self) co_return;
        // Must be cleared before render(), which would otherwise stay on the ring and leave the
        // refresh button disabled.
        self->loading_ = false;
        const auto &state = self->env_.cells->read(ticketListProvider);
        if (state.hasError()) showSnackBar(self, Request::userVisibleError(state.error()));
        self->render();
    });
}

// Takes only the id into the task: the argument is a reference, and the card that holds the ticket
// can be replaced while the question is open. There is no render() at the end, because changes to
// the list cell already cause one through the listener.
void TicketListPage::closeTicket(const Ticket &ticket) {
    TicketListNotifier *notifier = &env_.cells->notifier(ticketListProvider);
    detach(this, [self = QPointer<TicketListPage>(this), notifier, id = ticket.id](OwnerGuard) -> QCoro::Task<void> {
        auto asking = confirmClose(self);
        bool confirmed = co_await std::move(asking);
        // The pointer is tested first because the page can go away while the question is on
        // screen.
        if (!self || !confirmed) co_return;
        std::exception_ptr failure;
        try {
            auto closing = notifier->closeTicket(id);
            co_await std::move(closing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        showSnackBar(self,
                     failure ? Request::userVisibleError(failure) : appLocalizations().ticketCloseSuccess());
    });
}

void TicketListPage::showCreateDialog() {
    TicketListNotifier *notifier = &env_.cells->notifier(ticketListProvider);
    // Captures the notifier and not the page, so a submission does not depend on the page. The
    // notifier has to outlive the request.
    CreateTicketForm::Submit submit = [notifier](std::string subject, std::string message,
                                                 std::int64_t level) -> QCoro::Task<std::optional<Ticket>> {
        auto creating = notifier->createTicket(std::move(subject), std::move(message), level);
        auto created = co_await std::move(creating);
        co_return created;
    };
    auto *form = new CreateTicketForm(std::move(submit));
    CommonDialogProps props;
    props.title = &AppLocalizations::newTicket;
    props.child = form;
    props.actions = {form->cancelButton(), form->submitSlot()};
    auto *dialog = new CommonDialog(std::move(props));
    dialog->setObjectName(QStringLiteral("createTicketDialog"));
    detach(this, [self = QPointer<TicketListPage>(this), dialog](OwnerGuard) -> QCoro::Task<void> {
        auto showing = showCommonDialog(self, dialog);
        auto result = co_await std::move(showing);
        if (!self) co_return;
        auto created = resultAs<QVariantMap>(result);
        // No map means the form was cancelled or dismissed, which calls for neither a message nor
        // a move to another screen.
        if (!created) co_return;
        auto ticket = ticketFromVariant(*created);
        if (ticket.id != 0 && self->env_.push) self->env_.push(ticketDetailLocation(ticket));
        // Shown after the push, so the bar belongs to the screen the user is on.
        showSnackBar(self, appLocalizations().ticketCreateSuccess());
    });
}

// ---- the ticket detail ----

TicketDetailPage::TicketDetailPage(AccountPageEnv env, const TicketRouteArgs &route, QWidget *parent)
    : QWidget(parent), env_(std::move(env)), ticket_(ticketFromRoute(route)) {
    setObjectName(QStringLiteral("TicketDetailPage"));
    auto *body = new QWidget;
    stack_ = new QStackedLayout(body);
    loadingView_ = loadingView();
    stack_->addWidget(loadingView_);
    // Has to run before the first render(), which writes into widgets that buildContent() creates.
    content_ = buildContent();
    stack_->addWidget(content_);

    // Created stopped. syncPolling() starts it once a load has finished and the ticket turns out
    // to be open.
    poll_ = new QTimer(this);
    poll_->setSingleShot(false);
    poll_->setInterval(pollInterval);
    connect(poll_, &QTimer::timeout, this, [this] { load(true); });

    auto *refresh = new IconButton("refresh", &AppLocalizations::refresh);
    connect(refresh, &QAbstractButton::clicked, this, [this] { load(false); });
    CommonScaffoldProps props;
    props.titleText = [] { return appLocalizations().ticketDetail(); };
    props.body = body;
    props.actions = {refresh};
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(new CommonScaffold(props, this));

    // A change in the cell only needs render(), which refreshes the status, messages and reply
    // area. A change of language or theme needs the full rebuild below, because the titles and
    // rows hold fixed texts and styles.
    watch_ = env_.cells->listen(ticketDetailProvider, [this](const TicketDetailState &) { render(); });
    redrawOnViewChange(this, [this] { rebuildContent(); });
    render();
    QTimer::singleShot(0, this, [this] { load(false); });
}

void TicketDetailPage::rebuildContent() {
    // Built in the new language or theme; a reply being typed stays.
    const QString typed = reply_->toPlainText();
    // The typed text is read above this point because buildContent() points reply_ at a new, empty
    // box. The old tree is kept here so that it can be removed once its replacement is in the
    // stack.
    QWidget *old = content_;
    content_ = buildContent();
    reply_->setPlainText(typed);
    stack_->addWidget(content_);
    stack_->removeWidget(old);
    old->hide();
    old->deleteLater();
    // Needed after every rebuild: the new status slot and message column are empty until this
    // call, and it also makes the new content the current view.
    render();
}

TicketDetailPage::~TicketDetailPage() = default;

// A running timer is restarted, so the next poll comes one full new interval from now. A stopped
// one only stores the value and stays stopped.
void TicketDetailPage::setPollInterval(std::chrono::milliseconds interval) {
    poll_->setInterval(interval);
    if (poll_->isActive()) poll_->start();
}

bool TicketDetailPage::isPolling() const { return poll_->isActive(); }

// The loaded detail takes precedence over the status in the route, which dates from when the
// location was built. For example, a ticket opened from the list and then closed here reads as
// closed once the cell says so.
bool TicketDetailPage::isOpen() const {
    // Only this ticket's own detail counts: the one detail cell may hold another's.
    if (auto *detail = loadedTicketDetail(env_.cells->read(ticketDetailProvider), ticket_.id)) return detail->isOpen();
    return ticket_.isOpen();
}

// Creates the whole scrollable column and points statusSlot_, messages_, reply_, operation_, the
// two busy slots and closedNotice_ at the new widgets. The caller must add the result to the stack
// and then call render() to fill in the changing parts.
QWidget *TicketDetailPage::buildContent() {
    QVBoxLayout *column = nullptr;
    auto *scroll = accountColumn(&column, kTicketStyle.maxColumn);
    column->setSpacing(kTicketStyle.cardGap);
    const auto &text = ThemeHost::current().text;

    auto *status = titledCard(appLocalizations().ticketStatus());
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(
        new RoleLabel(appLocalizations().ticketStatus(), text.bodyMedium, &ColorScheme::onSurfaceVariant));
    statusRow->addStretch(1);
    statusSlot_ = new QWidget;
    auto *slotLayout = new QHBoxLayout(statusSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    statusRow->addWidget(statusSlot_);
    status->body()->addLayout(statusRow);
    column->addWidget(status);

    auto *info = titledCard(appLocalizations().ticketInfo());
    // These rows are filled from the route's ticket, so they can be shown without a loaded detail;
    // render() does not touch them.
    info->body()->addWidget(
        new InfoRow(appLocalizations().ticketSubject(), QString::fromStdString(ticket_.subject)));
    info->body()->addWidget(new InfoRow(appLocalizations().ticketLevel(), ticketLevelText(ticket_.level)));
    info->body()->addWidget(new InfoRow(appLocalizations().creationTime(), timeText(ticket_.createdAt)));
    info->body()->addWidget(new InfoRow(appLocalizations().lastUpdated(), timeText(ticket_.updatedAt)));
    column->addWidget(info);

    auto *messages = titledCard(appLocalizations().ticketMessages());
    auto *holder = new QWidget;
    messages_ = new QVBoxLayout(holder);
    messages_->setContentsMargins(0, 0, 0, 0);
    messages_->setSpacing(kTicketStyle.cardGap);
    messages->body()->addWidget(holder);
    column->addWidget(messages);

    auto *operation = titledCard(appLocalizations().ticketOperation());
    operation_ = new QWidget;
    auto *ov = new QVBoxLayout(operation_);
    ov->setContentsMargins(0, 0, 0, 0);
    reply_ = new QPlainTextEdit;
    reply_->setPlaceholderText(appLocalizations().ticketReplyPlaceholder());
    reply_->setAccessibleName(appLocalizations().ticketReplyPlaceholder());
    reply_->setTabChangesFocus(true);
    QFontMetrics fm(reply_->font());
    // The box may be between three and six lines high. With a line spacing of 20 that is 60 to
    // 120, plus the padding.
    reply_->setMinimumHeight(fm.lineSpacing() * kTicketStyle.replyMinLines + kTicketStyle.editorPadding);
    reply_->setMaximumHeight(fm.lineSpacing() * kTicketStyle.replyMaxLines + kTicketStyle.editorPadding);
    ov->addWidget(reply_);
    auto *buttons = new QHBoxLayout;
    auto *close = new FilledButton(appLocalizations().closeTicket());
    close->setTonal(true);
    close->setAccessibleName(appLocalizations().closeTicket());
    connect(close, &QAbstractButton::clicked, this, &TicketDetailPage::closeTicket);
    closeSlot_ = new BusySlot(close);
    buttons->addWidget(closeSlot_);
    buttons->addStretch(1);
    auto *send = new FilledButton(appLocalizations().sendReply());
    send->setAccessibleName(appLocalizations().sendReply());
    connect(send, &QAbstractButton::clicked, this, &TicketDetailPage::sendReply);
    sendSlot_ = new BusySlot(send);
    buttons->addWidget(sendSlot_);
    ov->addLayout(buttons);
    operation->body()->addWidget(operation_);
    // Shares the card with the reply box and its buttons; render() shows one or the other,
    // depending on whether the ticket is open.
    closedNotice_ = new RoleLabel(appLocalizations().ticketClosedNotice(), text.bodyMedium,
                                  &ColorScheme::onSurfaceVariant);
    closedNotice_->setWordWrap(true);
    closedNotice_->setAccessibleName(appLocalizations().ticketClosedNotice());
    operation->body()->addWidget(closedNotice_);
    column->addWidget(operation);
    column->addStretch(1);
    return scroll;
}

void TicketDetailPage::render() {
    const auto *detail = loadedTicketDetail(env_.cells->read(ticketDetailProvider), ticket_.id);
    // The ring shows only while there is nothing loaded for this ticket. Once a load has ended,
    // even in failure, the page shows the route's fields with an empty message area.
    if (loading_ && !detail) {
        stack_->setCurrentWidget(loadingView_);
        return;
    }
    stack_->setCurrentWidget(content_);
    const bool open = isOpen();
    auto *slotLayout = statusSlot_->layout();
    // takeAt() hands over the layout item but not its widget, so the two are freed separately. It
    // returns null once the layout is empty, which ends the loop.
    while (auto *item = slotLayout->takeAt(0)) {
        if (auto *w = item->widget()) w->deleteLater();
        delete item;
    }
    slotLayout->addWidget(statusTag(this, open));

    while (auto *item = messages_->takeAt(0)) {
        if (auto *w = item->widget()) w->deleteLater();
        delete item;
    }
    const auto &text = ThemeHost::current().text;
    if (!detail || detail->messages.empty()) {
        messages_->addWidget(ticketEmptyState(&AppLocalizations::ticketNoMessages));
    } else {
        for (const auto &message : detail->messages) {
            auto *card = new AccountCard(message.isMe ? &ColorScheme::primaryContainer : &ColorScheme::surfaceContainerHighest);
            // Solid, with the container's own content colour: a half-transparent fill left the
            // text without contrast in the dark theme.
            uint32_t ColorScheme::*content = message.isMe ? &ColorScheme::onPrimaryContainer : &ColorScheme::onSurface;
            const auto author =
                message.isMe ? appLocalizations().currentUser() : appLocalizations().supportAgent();
            card->body()->setSpacing(kTicketStyle.messageLineGap);
            card->body()->addWidget(new RoleLabel(author, toBold(text.titleSmall), content));
            // A page at a time: a message may be megabytes long.
            const QString said = QString::fromStdString(panelTextToPlain(message.message));
            auto *body = new PagedText(said, new RoleLabel(QString(), text.bodyMedium, content));
            body->label()->setTextInteractionFlags(Qt::TextSelectableByMouse);
            card->body()->addWidget(body);
            card->body()->addWidget(new RoleLabel(timeText(message.createdAt), text.labelSmall, content));
            card->setAccessibleName(author + QStringLiteral(": ") + boundedText(said));
            messages_->addWidget(card);
        }
    }
    operation_->setVisible(open);
    closedNotice_->setVisible(!open);
    // The flags are applied on every redraw because rebuildContent() makes new slots, which would
    // otherwise look idle while a request is still running.
    sendSlot_->setBusy(sending_);
    closeSlot_->setBusy(closing_);
}

// Stops first in every case, so a closed ticket ends the polling and an open one waits a full
// interval from now, not from the previous tick.
void TicketDetailPage::syncPolling() {
    poll_->stop();
    if (isOpen()) poll_->start();
}

// A silent load is a poll: it shows no error and leaves any redraw to the cell listener. A load
// that is not silent reports its error, ends the loading state and draws the page itself.
void TicketDetailPage::load(bool silent) {
    ++loadsStarted_;
    TicketDetailNotifier *notifier = &env_.cells->notifier(ticketDetailProvider);
    detach(this, [self = QPointer<TicketDetailPage>(this), notifier, id = ticket_.id, silent](OwnerGuard) -> QCoro::Task<void> {
        auto loading = notifier->fetchTicketDetail(id, silent);
        co_await std::move(loading);
        if (!self) co_return;
        // Comes before the silent return so that polls pass through it too; that is how polling
        // stops once a poll finds the ticket closed.
        self->syncPolling();
        if (silent) co_return;
        const auto &state = self->env_.cells->read(ticketDetailProvider);
        if (state.hasError()) showSnackBar(self, Request::userVisibleError(state.error()));
        self->loading_ = false;
        self->render();
    });
}

void TicketDetailPage::sendReply() {
    const auto text = reply_->toPlainText().trimmed();
    // Blanks alone are not sent, and a second click during a running request is ignored.
    if (text.isEmpty() || sending_) return;
    sending_ = true;
    // Shows the send button as busy before the request starts.
    render();
    TicketDetailNotifier *notifier = &env_.cells->notifier(ticketDetailProvider);
    detach(this, [self = QPointer<TicketDetailPage>(this), notifier, id = ticket_.id, text = text.toStdString()](OwnerGuard) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            auto replying = notifier->replyTicket(id, std::move(text));
            co_await std::move(replying);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            showSnackBar(self, Request::userVisibleError(failure));
        } else {
            // Goes through the member because a rebuild during the wait may have replaced the box.
            // After a failure it is not cleared, so the reply can be sent again.
            self->reply_->clear();
            self->syncPolling();
            showSnackBar(self, appLocalizations().ticketReplySuccess());
        }
        self->sending_ = false;
        self->render();
    });
}

void TicketDetailPage::closeTicket() {
    if (closing_) return;
    TicketDetailNotifier *detail = &env_.cells->notifier(ticketDetailProvider);
    TicketListNotifier *list = &env_.cells->notifier(ticketListProvider);
    detach(this, [self = QPointer<TicketDetailPage>(this), detail, list, id = ticket_.id](OwnerGuard) -> QCoro::Task<void> {
        auto asking = confirmClose(self);
        bool confirmed = co_await std::move(asking);
        // Checked again because closing_ is set only after the confirmation: while one question is
        // open the check at the top still passes. If two were confirmed, only the first would go
        // on.
        if (!self || !confirmed || self->closing_) co_return;
        self->closing_ = true;
        self->render();
        std::exception_ptr failure;
        try {
            auto closing = detail->closeTicket(id);
            co_await std::move(closing);
            // The list lives in a cell of its own, so it is fetched again for the list page to
            // show the new status. Both steps share one try, so an exception from either is
            // reported the same way.
            auto refreshing = list->fetchTickets();
            co_await std::move(refreshing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            showSnackBar(self, Request::userVisibleError(failure));
        } else {
            // With the ticket now closed in the detail cell, this stops the polling.
            self->syncPolling();
            showSnackBar(self, appLocalizations().ticketCloseSuccess());
        }
        // Cleared after success and failure alike, and before render(), which takes the button out
        // of its busy state.
        self->closing_ = false;
        self->render();
    });
}

} // namespace novarel
