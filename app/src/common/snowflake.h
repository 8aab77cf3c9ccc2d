#pragma once
// Moved beside the records; include "models/snowflake.h".
#include "models/snowflake.h"
