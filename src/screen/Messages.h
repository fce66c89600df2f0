#pragma once
// The catalog numbers of the messages of the screen, the keyboard, the drive
// prompts and the sector dump, listed in screen/Messages.inc.
#define QB_MESSAGE_BLOCK Screen
#define QB_MESSAGE_LIST "screen/Messages.inc"
#include "screen/MessageList.h"
