#pragma once
// The catalog numbers of the messages of undelete, listed in
// undelete/Messages.inc.
#define QB_MESSAGE_BLOCK Undelete
#define QB_MESSAGE_LIST "undelete/Messages.inc"
#include "screen/MessageList.h"
