#pragma once
// The catalog numbers of the messages of the main loop and the main menu, listed in
// shell/Messages.inc.
#define QB_MESSAGE_BLOCK Shell
#define QB_MESSAGE_LIST "shell/Messages.inc"
#include "screen/MessageList.h"
