#pragma once
// The support-ticket screens: the list with the new-ticket dialog, and one ticket's
// conversation with reply and close, kept current by a silent reload every 5 s while the
// ticket is open.
#include "models/panel_notice.h"
#include "pages/login_page.h"
#include "router/app_routes.h"

#include <QCoroTask>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>

class QPlainTextEdit;
class QStackedLayout;
class QVBoxLayout;

namespace novarel {

class BusySlot;
class ChoiceChip;
class FilledButton;
class IconButton;
class RoleLabel;
class TextButton;

// "Low", "Medium" or "High": 0 low, 2 high, anything else medium.
QString ticketLevelText(std::int64_t level);
// The detail route of a ticket; the subject travels encoded as a URI component.
QString ticketDetailLocation(const Ticket &ticket);
Ticket ticketFromRoute(const TicketRouteArgs &args);

// The form of the new-ticket dialog; it closes its dialog with the created ticket (a
// QVariant of its id, subject and level) or, when the panel took it but the ticket could not
// be told apart, with an empty ticket of id 0.
class CreateTicketForm : public QWidget {
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<std::optional<Ticket>>(std::string subject, std::string message,
                                                                    std::int64_t level)>;
    explicit CreateTicketForm(Submit submit, QWidget *parent = nullptr);
    ~CreateTicketForm() override;
    QLineEdit *subjectEdit() const { return subject_; }
    QPlainTextEdit *messageEdit() const { return message_; }
    std::int64_t level() const { return level_; }
    void setLevel(std::int64_t level);
    bool isSubmitting() const { return submitting_; }
    BusySlot *submitSlot() const;
    TextButton *cancelButton() const;
    void submit();

private:
    void setSubmitting(bool on);
    Submit action_;
    QLineEdit *subject_;
    QPlainTextEdit *message_;
    QList<ChoiceChip *> levels_;
    // Built without a parent for the dialog's action row to adopt; the form owns them
    // until then.
    QPointer<BusySlot> submit_;
    QPointer<TextButton> cancel_;
    std::int64_t level_ = 1;
    bool submitting_ = false;
};

class TicketListPage : public QWidget {
    Q_OBJECT
public:
    explicit TicketListPage(AccountPageEnv env, QWidget *parent = nullptr);
    ~TicketListPage() override;

    // Loads the list and then clears isLoading; whether the loading view shows meanwhile is
    // the caller's (the refresh button sets isLoading first, the first load does not).
    void load();
    void showCreateDialog();
    void closeTicket(const Ticket &ticket);
    bool isLoading() const { return loading_; }

private:
    void render();
    QWidget *ticketCard(const Ticket &ticket);

    AccountPageEnv env_;
    QStackedLayout *stack_ = nullptr;
    QWidget *loadingView_ = nullptr;
    QWidget *emptyView_ = nullptr;
    QWidget *list_ = nullptr;
    IconButton *refresh_ = nullptr;
    bool loading_ = false;
    state::Subscription watch_;
};

class TicketDetailPage : public QWidget {
    Q_OBJECT
public:
    TicketDetailPage(AccountPageEnv env, const TicketRouteArgs &route, QWidget *parent = nullptr);
    ~TicketDetailPage() override;

    // A load of the detail; silent ones show nothing and keep the current content.
    void load(bool silent = false);
    void sendReply();
    void closeTicket();

    // Open by the loaded detail of this ticket, else by the route's ticket.
    bool isOpen() const;
    bool isPolling() const;
    bool isLoading() const { return loading_; }
    bool isSending() const { return sending_; }
    bool isClosing() const { return closing_; }
    QPlainTextEdit *replyEdit() const { return reply_; }
    const Ticket &ticket() const { return ticket_; }
    int loadsStarted() const { return loadsStarted_; }

    // Replaces the poll's 5 s (tests use a short one).
    void setPollInterval(std::chrono::milliseconds interval);
    static constexpr std::chrono::milliseconds pollInterval{5000};

private:
    void render();
    void syncPolling();
    QWidget *buildContent();
    void rebuildContent();

    AccountPageEnv env_;
    Ticket ticket_;
    QStackedLayout *stack_ = nullptr;
    QWidget *loadingView_ = nullptr;
    QWidget *content_ = nullptr;
    QWidget *statusSlot_ = nullptr;
    QVBoxLayout *messages_ = nullptr;
    QWidget *operation_ = nullptr;
    QPlainTextEdit *reply_ = nullptr;
    BusySlot *sendSlot_ = nullptr;
    BusySlot *closeSlot_ = nullptr;
    RoleLabel *closedNotice_ = nullptr;
    QTimer *poll_ = nullptr;
    bool loading_ = true;
    bool sending_ = false;
    bool closing_ = false;
    int loadsStarted_ = 0;
    state::Subscription watch_;
};

} // namespace novarel
