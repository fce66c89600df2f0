#pragma once
// The catalog numbers of the messages of the disk services, listed in
// diskservices/Messages.inc.
#define QB_MESSAGE_BLOCK DiskServices
#define QB_MESSAGE_LIST "diskservices/Messages.inc"
#include "screen/MessageList.h"
