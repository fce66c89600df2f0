#pragma once
// The catalog numbers of the messages of disk access, listed in
// disk/Messages.inc.
#define QB_MESSAGE_BLOCK Disk
#define QB_MESSAGE_LIST "disk/Messages.inc"
#include "screen/MessageList.h"
