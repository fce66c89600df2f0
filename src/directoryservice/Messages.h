#pragma once
// The catalog numbers of the messages of the directory service, listed in
// directoryservice/Messages.inc.
#define QB_MESSAGE_BLOCK DirectoryService
#define QB_MESSAGE_LIST "directoryservice/Messages.inc"
#include "screen/MessageList.h"
