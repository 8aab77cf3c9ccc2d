// Reads arbitrary bytes as a panel reply, the way the panel client does: a bounded parse, then
// every reader of the panel's records on the document and on its "data" member, and the text
// helpers the screens use on what they read. A reader either gives a record or refuses the
// value with JsonReadError (a wrong type inside nlohmann counts as a refusal too, as the
// client treats it); anything else (another exception, a crash, a sanitizer report) is a
// finding.
#include "models/commerce.h"
#include "models/json.h"
#include "models/panel_account.h"
#include "models/panel_invite.h"
#include "models/panel_notice.h"
#include "models/panel_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

using novarel::Json;

namespace {

template <typename Read> void readOrRefuse(const Json &value, Read read) {
    try {
        read(value);
    } catch (const novarel::JsonReadError &) {
    } catch (const Json::exception &) {
    }
}

void readAll(const Json &value) {
    using namespace novarel;
    readOrRefuse(value, [](const Json &v) { (void)LoginResponse::fromJson(v); });
    readOrRefuse(value, [](const Json &v) { (void)CheckLoginResponse::fromJson(v); });
    readOrRefuse(value, [](const Json &v) {
        const UserInfo info = UserInfo::fromJson(v);
        (void)info;
    });
    readOrRefuse(value, [](const Json &v) {
        const Subscribe s = Subscribe::fromJson(v);
        (void)s.trafficUsedFormatted();
        (void)s.transferEnableFormatted();
    });
    readOrRefuse(value, [](const Json &v) { (void)CommonConfig::fromJson(v); });
    readOrRefuse(value, [](const Json &v) { (void)InviteData::fromJson(v); });
    readOrRefuse(value, [](const Json &v) { (void)commissionRecordsFromJson(v); });
    readOrRefuse(value, [](const Json &v) { (void)CommissionConfig::fromJson(v); });
    readOrRefuse(value, [](const Json &v) {
        for (const Notice &notice : noticesFromJson(v)) (void)notice.plainContent();
    });
    readOrRefuse(value, [](const Json &v) { (void)ticketsFromJson(v); });
    readOrRefuse(value, [](const Json &v) { (void)TicketDetail::fromJson(v); });
    readOrRefuse(value, [](const Json &v) {
        for (const Plan &plan : readPlanList(v)) (void)plan.transferEnableFormatted();
    });
    readOrRefuse(value, [](const Json &v) {
        for (const Order &order : readOrderList(v)) {
            (void)order.createdAtFormatted();
            (void)order.paidAtFormatted();
        }
    });
    readOrRefuse(value, [](const Json &v) { (void)readPaymentMethodList(v); });
    readOrRefuse(value, [](const Json &v) { (void)Coupon::fromJson(v); });
    readOrRefuse(value, [](const Json &v) { (void)readOrderStatus(v); });
    readOrRefuse(value, [](const Json &v) { (void)readCheckoutAddress(v); });
    readOrRefuse(value, [](const Json &v) { (void)readTradeNo(v); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    (void)novarel::panelTextToPlain(text);
    const Json json = novarel::parseJsonBoundedOrDiscarded(text);
    if (json.is_discarded()) return 0;
    readAll(json);
    if (json.is_object()) {
        if (const auto it = json.find("data"); it != json.end()) readAll(*it);
    }
    return 0;
}
