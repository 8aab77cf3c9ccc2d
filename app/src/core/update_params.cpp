/*
 * Expands the header's field list again for the record's definitions.
 */
#include "core/update_params.h"

namespace novarel {

NOVAREL_JSON_RECORD_DEFINE(UpdateParams, NOVAREL_UPDATE_PARAMS_FIELDS)

} // namespace novarel
