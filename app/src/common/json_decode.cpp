#include "common/json_decode.h"

#include "common/worker.h"

namespace novarel {

std::size_t utf16Length(const std::string &utf8) {
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++units; // a lead byte starts one code point
        if (byte >= 0xF0) ++units;          // beyond the basic plane: a surrogate pair
    }
    return units;
}

QCoro::Task<nlohmann::ordered_json> decodeJSONTask(std::string text) {
    auto task = runInWorker([](std::string input) { return parseJsonBounded(input); }, std::move(text));
    nlohmann::ordered_json value = co_await std::move(task);
    co_return value;
}

QCoro::Task<nlohmann::ordered_json> commonToJSON(std::string text) {
    // A text has no more UTF-16 units than bytes: a short one needs no count.
    if (text.size() >= kJsonWorkerThreshold && utf16Length(text) >= kJsonWorkerThreshold) {
        auto task = decodeJSONTask(std::move(text));
        nlohmann::ordered_json value = co_await std::move(task);
        co_return value;
    }
    co_return parseJsonBounded(text);
}

QCoro::Task<nlohmann::ordered_json> commonToJSON(QString text) {
    if (static_cast<std::size_t>(text.size()) >= kJsonWorkerThreshold) {
        auto task = decodeJSONTask(text.toStdString());
        nlohmann::ordered_json value = co_await std::move(task);
        co_return value;
    }
    co_return parseJsonBounded(text.toStdString());
}

} // namespace novarel
