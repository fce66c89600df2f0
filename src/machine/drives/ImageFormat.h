#pragma once
// What an image file holds, by its first (or last) bytes: a raw disk, a
// diskette in a container that LibDsk reads (ImageDisk, TeleDisk, CopyQM
// ...), a VHD hard disk, or a virtual disk of a kind Quenbrix does not open
// (QCOW2, VMDK, VDI, VHDX), which is named with the qemu-img command that
// turns it into a raw image. A diskette drive of the host (/dev/fd0: block
// device major 2) is driven through LibDsk's floppy driver.
#include <string>

#include "machine/drives/Image.h"

namespace machine {

enum class ImageKind { Raw, DisketteContainer, DisketteDrive, Vhd, OtherVirtualDisk };

struct ImageFormat {
    ImageKind kind = ImageKind::Raw;
    std::string name;       // "ImageDisk", "TeleDisk", "VHD", "QCOW2" ...
    std::string libdsk;     // LibDsk's driver for a diskette container: "imd", "tele" ...
    bool writable = false;  // LibDsk writes the container back
};

ImageFormat IdentifyImage(const Image& image);

// "an ImageDisk", "a TeleDisk": the format's name with its article.
std::string Named(const ImageFormat& format);

// The diskette container a new image's name asks for (".imd", ".td0",
// ".cqm", any case), or a Raw format.
ImageFormat ContainerForName(const std::string& path);

// The line that refuses a virtual disk of another kind: "x.qcow2: a QCOW2
// virtual disk, which Quenbrix does not open; make it a raw image with:
// qemu-img convert -O raw x.qcow2 x.img".
std::string OtherVirtualDiskLine(const std::string& path, const ImageFormat& format);

}  // namespace machine
