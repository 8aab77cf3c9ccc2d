#pragma once
// Moved beside the records; include "models/fixed_list.h".
#include "models/fixed_list.h"
