#pragma once
// The catalog numbers of the messages of the screen, the keyboard and the drive prompts, listed in
// screen/Messages.inc.
#define QB_MESSAGE_BLOCK Screen
#define QB_MESSAGE_LIST "screen/Messages.inc"
#include "screen/MessageList.h"
