#pragma once
// The catalog numbers of the messages of the system information service,
// listed in sysinfo/Messages.inc.
#define QB_MESSAGE_BLOCK SysInfo
#define QB_MESSAGE_LIST "sysinfo/Messages.inc"
#include "screen/MessageList.h"
