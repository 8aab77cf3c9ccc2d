#include "models/engine_data.h"

namespace novarel {

NOVAREL_JSON_RECORD_DEFINE(ProxiesData, NOVAREL_PROXIES_DATA_FIELDS)
NOVAREL_JSON_RECORD_DEFINE(ExternalProvider, NOVAREL_EXTERNAL_PROVIDER_FIELDS)

} // namespace novarel
