#pragma once
// Moved to the shared dialogs; include "widgets/dialog/message_dialog.h".
#include "widgets/dialog/message_dialog.h"
