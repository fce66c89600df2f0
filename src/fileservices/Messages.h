#pragma once
// The catalog numbers of the messages of the file services, listed in
// fileservices/Messages.inc.
#define QB_MESSAGE_BLOCK FileServices
#define QB_MESSAGE_LIST "fileservices/Messages.inc"
#include "screen/MessageList.h"
