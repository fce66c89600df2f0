#pragma once
// The catalog numbers of the messages of directories and file selection, listed in
// directory/Messages.inc.
#define QB_MESSAGE_BLOCK Directory
#define QB_MESSAGE_LIST "directory/Messages.inc"
#include "screen/MessageList.h"
