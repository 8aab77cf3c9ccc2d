/*
 * Fetches the invite data, commission records and commission settings from the panel into their
 * cells, and sends the actions that create a code, transfer commission or withdraw it. A confirmed
 * action is followed by a reload, so the screens show the new state. Each notifier counts epochs:
 * a fetch remembers the count before it waits, and clear raises it, so a late reply finds a
 * different number and is dropped. The currency sign shown beside amounts is derived here from two
 * of the loaded configurations.
 */
#include "providers/invite.h"

#include "common/bidi_text.h"
#include "common/common_print.h"
#include "models/api_path.h"
#include "providers/account.h"
#include "providers/panel_log.h"
#include "providers/request.h"

#include <QString>

namespace novarel {

const state::NotifierProvider<InviteNotifier> inviteProvider{"inviteProvider", state::kept};
const state::NotifierProvider<CommissionRecords> commissionRecordsProvider{"commissionRecordsProvider", state::kept};
const state::NotifierProvider<CommissionConfigNotifier> commissionConfigProvider{"commissionConfigProvider", state::kept};

namespace {

} // namespace

QCoro::Task<void> InviteNotifier::fetchInvite() {
    auto life = ref().lifeToken();
    auto epoch = epoch_;
    auto call = request().get<InviteData>(ApiPath::inviteFetch, [](const Json &v) { return InviteData::fromJson(v); });
    auto reply = co_await std::move(call);
    // The life token is tested first, because epoch_ belongs to the notifier and may be read only
    // while that is alive. With epoch 3 at the start and one clear during the wait, 3 != 4 and the
    // reply is dropped without storing or throwing, even if it was a failure.
    if (life.expired() || epoch != epoch_) co_return;
    if (reply.succeeded()) {
        setValue(*reply.data);
        co_return;
    }
    logPanelFailure("fetchInvite", reply);
    throw PanelFailure(reply.messageOr("Failed to load invite data"));
}

// The operation name also selects the work: a new invite code moves no money, so only the other
// actions reload the user info first.
QCoro::Task<void> InviteNotifier::reloadAfter(const char *operation) {
    if (std::string_view(operation) != "saveInviteCode") {
        // Balance and commission moved: every screen showing them reads the new figures.
        auto figures = ref().notifier(userProvider).reloadUserInfo();
        co_await std::move(figures);
    }
    // The panel has already carried out the action, so a failed fetch is logged and swallowed
    // here; letting it out would make the caller report the action as failed.
    try {
        auto reloading = fetchInvite();
        co_await std::move(reloading);
    } catch (...) {
        logPanelError(QStringLiteral("%1: done on the panel, reloading the invite data failed: %2")
                          .arg(QString::fromLatin1(operation), describeFailure(std::current_exception())));
    }
}

QCoro::Task<bool> InviteNotifier::saveInviteCode() {
    auto life = ref().lifeToken();
    auto call = request().get<bool>(ApiPath::inviteSave, readConfirmation);
    auto reply = co_await std::move(call);
    // A reply that arrives without the confirmation counts as a refusal, so this throws before any
    // reload.
    if (!confirmedReply(reply)) throw PanelFailure(reply.messageOr("Failed to generate invite code"));
    // The action is done even if the notifier went away during the wait. The result is still true,
    // but the reload is skipped because it would use the notifier's members.
    if (life.expired()) co_return true;
    auto reloading = reloadAfter("saveInviteCode");
    co_await std::move(reloading);
    co_return true;
}

QCoro::Task<bool> InviteNotifier::transferCommission(std::int64_t amount) {
    auto life = ref().lifeToken();
    // The amount goes into the request exactly as the caller gave it, so the caller must already
    // have it in the panel's unit.
    auto call = request().post<bool>(ApiPath::userTransfer, Json{{"transfer_amount", amount}}, readConfirmation);
    auto reply = co_await std::move(call);
    if (!confirmedReply(reply)) throw PanelFailure(reply.messageOr("Transfer failed"));
    if (life.expired()) co_return true;
    auto reloading = reloadAfter("transferCommission");
    co_await std::move(reloading);
    co_return true;
}

QCoro::Task<bool> InviteNotifier::withdrawCommission(std::string account, std::int64_t amount, std::string method) {
    auto life = ref().lifeToken();
    Json body = Json::object();
    body["withdraw_amount"] = amount;
    body["withdraw_account"] = account;
    body["withdraw_method"] = method;
    auto call = request().post<bool>(ApiPath::ticketWithdraw, body, readConfirmation);
    auto reply = co_await std::move(call);
    // Same order as the transfer: refusal throws, a vanished notifier returns true, and only then
    // are the figures reloaded.
    if (!confirmedReply(reply)) throw PanelFailure(reply.messageOr("Withdraw failed"));
    if (life.expired()) co_return true;
    auto reloading = reloadAfter("withdrawCommission");
    co_await std::move(reloading);
    co_return true;
}

void InviteNotifier::clear() {
    // Without this step a request already under way would pass its epoch check and fill the
    // emptied cell again.
    ++epoch_;
    setValue(std::nullopt);
}

QCoro::Task<void> CommissionRecords::fetchRecords() {
    auto life = ref().lifeToken();
    auto epoch = epoch_;
    auto call = request().get<std::vector<CommissionRecord>>(
        ApiPath::inviteDetails, [](const Json &v) { return commissionRecordsFromJson(v); }, {},
        {{"current", "1"}, {"page_size", std::to_string(commissionRecordsPageSize)}});
    auto reply = co_await std::move(call);
    if (life.expired() || epoch != epoch_) co_return;
    if (reply.succeeded()) {
        auto records = std::move(*reply.data);
        // A panel that ignores the page size still yields one page.
        if (records.size() > static_cast<std::size_t>(commissionRecordsPageSize))
            records.resize(static_cast<std::size_t>(commissionRecordsPageSize));
        setValue(std::move(records));
        co_return;
    }
    logPanelFailure("fetchCommissionRecords", reply);
    throw PanelFailure(reply.messageOr("Failed to load commission records"));
}

void CommissionRecords::clear() {
    ++epoch_;
    setValue({});
}

// Unlike the other two fetches, a failure ends up in the cell as an error state, so watchers see
// it there and the caller has nothing to catch.
QCoro::Task<void> CommissionConfigNotifier::fetchConfig() {
    auto life = ref().lifeToken();
    auto epoch = epoch_;
    setValue(CommissionConfigState::loading());
    auto call = request().get<CommissionConfig>(ApiPath::userConfig, [](const Json &v) { return CommissionConfig::fromJson(v); });
    auto reply = co_await std::move(call);
    // Leaving here cannot strand the cell in loading after a clear, since clear has already stored
    // empty data. Overlapping fetches share one epoch, so the reply that arrives last decides the
    // value.
    if (life.expired() || epoch != epoch_) co_return;
    if (reply.succeeded()) {
        setValue(CommissionConfigState::data(*reply.data));
        co_return;
    }
    setValue(CommissionConfigState::error(
        std::make_exception_ptr(PanelFailure(reply.messageOr("Failed to load commission config")))));
}

void CommissionConfigNotifier::clear() {
    ++epoch_;
    setValue(CommissionConfigState::data(std::nullopt));
}

// A guest configuration that is loading or failed is passed over even if it still carries a value.
// For example, with guest failed and commission settings loaded with "$", the result is "$"; with
// neither loaded it is "¥".
std::string pickCurrencySymbol(const state::AsyncValue<CommonConfig> &guest, const CommissionConfigState &commission) {
    if (!guest.isLoading() && !guest.hasError())
        if (auto *config = guest.valueOrNull(); config && config->currencySymbol) return *config->currencySymbol;
    if (auto *config = loadedCommissionConfig(commission); config && config->currencySymbol) return *config->currencySymbol;
    return "¥";
}

// Both sources are watched, so the sign is worked out again when either changes.
const state::Provider<std::string> currencySymbolProvider{
    "currencySymbolProvider",
    [](state::Ref &ref) {
        // Every amount on every screen starts with the sign, so it is made fit to stand among
        // the app's text once, here: on one line, short, and unable to turn the digits around.
        const auto sign = pickCurrencySymbol(ref.watch(guestConfigProvider), ref.watch(commissionConfigProvider));
        return inlineOutsideText(QString::fromStdString(sign), kCurrencySignLimit).toStdString();
    },
    state::kept};

std::string currencySymbolOf(state::Container &cells) { return cells.read(currencySymbolProvider); }

// Loaded data may still be an empty optional, as after clear, and that also gives null. The
// pointer reaches into the given state and must not outlive it.
const CommissionConfig *loadedCommissionConfig(const CommissionConfigState &state) {
    if (state.isLoading() || state.hasError()) return nullptr;
    auto *value = state.valueOrNull();
    return value && *value ? &**value : nullptr;
}

} // namespace novarel
