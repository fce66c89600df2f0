#pragma once
// The catalog numbers of the messages of View/Edit, the sector editor and
// Search, listed in viewedit/Messages.inc.
#define QB_MESSAGE_BLOCK ViewEdit
#define QB_MESSAGE_LIST "viewedit/Messages.inc"
#include "screen/MessageList.h"
