#pragma once
// The page's build has no Linux kernel headers. The machine asks a block
// device for its size with this request; the page's in-memory file system
// has no block devices, so the request is never made there.
#include <sys/ioctl.h>

#ifndef BLKGETSIZE64
#define BLKGETSIZE64 _IOR(0x12, 114, unsigned long long)
#endif
