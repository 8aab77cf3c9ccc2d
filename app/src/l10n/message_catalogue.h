#pragma once

#include "l10n/message_table.h"

namespace novarel {

// The two message tables, built whole at their first use and kept until the app ends.
const MessageTable& englishMessageTable();
const MessageTable& simplifiedChineseMessageTable();

}  // namespace novarel
