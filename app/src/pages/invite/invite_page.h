#pragma once
// The invitation screen: the statistics, the available commission with transfer and
// withdraw, the invite codes with copy and generate, and the commission records; and the
// withdraw dialog with its checks.
#include "models/panel_invite.h"
#include "pages/login_page.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

class QStackedLayout;
class QBoxLayout;

namespace novarel {

class BusySlot;
class FilledButton;
class TextButton;
class RoleLabel;
class ChoiceChip;
class OutlinedField;

// The localised text of a refused withdrawal.
QString withdrawRefusalText(WithdrawRefusal refusal, const QString &currencySymbol, std::int64_t minimumCents);

// The withdraw form of the dialog; it closes its dialog with true once the submit action
// succeeds.
class WithdrawForm : public QWidget {
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<bool>(std::string account, std::int64_t cents, std::string method)>;
    WithdrawForm(InviteStat stat, CommissionConfig config, QString currencySymbol, Submit submit,
                 QWidget *parent = nullptr);
    ~WithdrawForm() override;

    QLineEdit *accountEdit() const { return account_; }
    QLineEdit *amountEdit() const { return amount_; }
    QString errorText() const;
    QString selectedMethod() const { return QString::fromStdString(method_); }
    BusySlot *submitSlot() const;
    TextButton *cancelButton() const;
    bool isSubmitting() const { return submitting_; }
    void submit();

private:
    void setSubmitting(bool on);
    void setError(const QString &text);
    InviteStat stat_;
    CommissionConfig config_;
    QString symbol_;
    Submit action_;
    std::string method_;
    QList<ChoiceChip *> chips_;
    QLineEdit *account_;
    QLineEdit *amount_;
    RoleLabel *error_;
    // Built without a parent for the dialog's action row to adopt; the form owns them
    // until then.
    QPointer<BusySlot> submit_;
    QPointer<TextButton> cancel_;
    bool submitting_ = false;
};

class InvitePage : public QWidget {
    Q_OBJECT
public:
    explicit InvitePage(AccountPageEnv env, QWidget *parent = nullptr);
    ~InvitePage() override;

    void refresh();
    void generateInviteCode();
    void transfer();
    void withdraw();
    void copyCode(const QString &code);

    bool isLoading() const { return loading_; }
    bool isGenerating() const { return generating_; }
    bool isTransferring() const { return transferring_; }
    std::optional<QString> errorText() const { return errorText_; }
    // The currency sign: the loaded commission settings', else the loaded guest
    // configuration's, else "¥".
    QString currencySymbol() const;

    static constexpr int wideBalanceCard = 560;

private:
    void render();
    QWidget *buildContent();

    AccountPageEnv env_;
    QStackedLayout *stack_ = nullptr;
    QWidget *loadingView_ = nullptr;
    QWidget *errorView_ = nullptr;
    RoleLabel *errorLabel_ = nullptr;
    QWidget *content_ = nullptr;
    bool loading_ = true;
    bool generating_ = false;
    bool transferring_ = false;
    std::optional<QString> errorText_;
    std::vector<state::Subscription> watches_;
};

} // namespace novarel
