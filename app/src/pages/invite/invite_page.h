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
class QVBoxLayout;
class QLineEdit;

namespace novarel {

class BusySlot;
class FilledButton;
class TextButton;
class RoleLabel;
class ChoiceChip;
class OutlinedField;

// The localised text of a refused withdrawal.
QString withdrawRefusalText(WithdrawRefusal refusal, const QString &currencySymbol, std::int64_t minimumCents);

// The frame of the withdraw dialog's form: labelled fields, notes, the error line
// under them, and the dialog's Cancel and busy confirm button (built without a parent for the
// dialog's action row to adopt; the form owns them until then). A submission that succeeds
// closes the dialog with true; one that fails keeps the input and shows why.
class AmountDialogForm : public QWidget {
    Q_OBJECT
public:
    ~AmountDialogForm() override;
    QString errorText() const;
    BusySlot *submitSlot() const;
    TextButton *cancelButton() const;
    bool isSubmitting() const { return submitting_; }
    virtual void submit() = 0;

protected:
    explicit AmountDialogForm(QWidget *parent);
    QVBoxLayout *column() const { return column_; }
    QLineEdit *addField(const QString &label, const QString &hint, const QString &initial);
    void addNote(const QString &text);
    // Adds the error line and builds the action buttons; the last step of a constructor.
    void finish(const QString &confirmText);
    // The text under the form; `atFault`, when given, carries it as its accessible
    // description and takes the focus.
    void setError(const QString &text, QWidget *atFault = nullptr);
    virtual void setSubmitting(bool on);
    void send(std::function<QCoro::Task<bool>()> action);

private:
    QVBoxLayout *column_ = nullptr;
    QList<QLineEdit *> fields_;
    RoleLabel *error_ = nullptr;
    QPointer<BusySlot> submit_;
    QPointer<TextButton> cancel_;
    QPointer<QWidget> faulted_;
    bool submitting_ = false;
};

// The withdraw form: method, account (the provider's fixed text until replaced) and amount,
// checked before anything is sent.
class WithdrawForm : public AmountDialogForm {
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<bool>(std::string account, std::int64_t cents, std::string method)>;
    WithdrawForm(InviteStat stat, CommissionConfig config, QString currencySymbol, Submit submit,
                 QWidget *parent = nullptr);

    QLineEdit *accountEdit() const { return account_; }
    QLineEdit *amountEdit() const { return amount_; }
    QString selectedMethod() const { return QString::fromStdString(method_); }
    void submit() override;

protected:
    void setSubmitting(bool on) override;

private:
    InviteStat stat_;
    CommissionConfig config_;
    QString symbol_;
    Submit action_;
    std::string method_;
    QList<ChoiceChip *> chips_;
    QLineEdit *account_;
    QLineEdit *amount_;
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
    // While a transfer runs: one at a time.
    bool isTransferring() const { return transferring_; }
    std::optional<QString> errorText() const { return errorText_; }
    // The app's one currency sign (currencySymbolOf).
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
