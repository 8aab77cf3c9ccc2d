#pragma once
// The invitation cells: invite codes with their statistics (inviteProvider), the first page
// of commission records (commissionRecordsProvider) and the commission settings
// (commissionConfigProvider). Every call goes through the panel client.
#include "models/panel_account.h"
#include "models/panel_invite.h"
#include "state/cell.h"

#include <QCoroTask>
#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace novarel {

// The most commission records ever loaded: the first page only.
inline constexpr std::int64_t commissionRecordsPageSize = 20;

class InviteNotifier : public state::Notifier<std::optional<InviteData>> {
public:
    std::optional<InviteData> build() override { return std::nullopt; }

    // Throws PanelFailure when the panel refuses or the reply does not read.
    QCoro::Task<void> fetchInvite();
    // Each completes with true once the panel has confirmed (2xx and data true), also when
    // the reload of the invitation data after it fails: that failure is logged, the action
    // is done and must not look undone to the user. Throws PanelFailure when refused.
    QCoro::Task<bool> saveInviteCode();
    QCoro::Task<bool> transferCommission(std::int64_t amount);
    QCoro::Task<bool> withdrawCommission(std::string account, std::int64_t amount, std::string method);
    void clear();

private:
    QCoro::Task<void> reloadAfter(const char *operation);
    // Bumped by clear: a reply that arrives after it belongs to the account signed out.
    std::uint64_t epoch_ = 0;
};

extern const state::NotifierProvider<InviteNotifier> inviteProvider;

class CommissionRecords : public state::Notifier<std::vector<CommissionRecord>> {
public:
    std::vector<CommissionRecord> build() override { return {}; }
    // Throws PanelFailure when the panel refuses or the reply does not read.
    QCoro::Task<void> fetchRecords();
    void clear();

private:
    std::uint64_t epoch_ = 0;
};

extern const state::NotifierProvider<CommissionRecords> commissionRecordsProvider;

using CommissionConfigState = state::AsyncValue<std::optional<CommissionConfig>>;

class CommissionConfigNotifier : public state::Notifier<CommissionConfigState> {
public:
    CommissionConfigState build() override { return CommissionConfigState::data(std::nullopt); }
    // Loading, then the settings or the failure; never throws.
    QCoro::Task<void> fetchConfig();
    void clear();

private:
    std::uint64_t epoch_ = 0;
};

extern const state::NotifierProvider<CommissionConfigNotifier> commissionConfigProvider;

// The settings when the cell holds loaded data (not while loading or after a failure).
const CommissionConfig *loadedCommissionConfig(const CommissionConfigState &state);

// The one currency sign of the app: the loaded public configuration's where it has one, else
// the loaded commission settings' (most panels send it only there), else "¥".
std::string pickCurrencySymbol(const state::AsyncValue<CommonConfig> &guest, const CommissionConfigState &commission);
// How much of a sign is shown: far above any real one ("US$", "руб."), short enough that the
// amount after it stays in view.
inline constexpr qsizetype kCurrencySignLimit = 8;
// That sign as the screens show it (inlineOutsideText): on one line, at most
// kCurrencySignLimit characters, isolated when it could turn the amount around.
extern const state::Provider<std::string> currencySymbolProvider;
std::string currencySymbolOf(state::Container &cells);

} // namespace novarel
