/*
 * Turns a caught exception into log text: its what() when standard, a fixed text for anything
 * else.
 */
#include "providers/panel_log.h"

#include <stdexcept>

namespace novarel {

QString describeFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace novarel
