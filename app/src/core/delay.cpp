/*
 * Expands Delay's JSON record definition from the field list its class also uses.
 */
#include "core/delay.h"

namespace novarel {

NOVAREL_JSON_RECORD_DEFINE(Delay, NOVAREL_DELAY_FIELDS)

} // namespace novarel
