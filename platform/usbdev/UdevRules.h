// The udev rules that let a user open the maker's cameras and the guide box without root,
// generated from the vendor-id table. The committed camlib/udev/70-zarvix.rules must equal
// this text (a test checks it); the number stays below 73 so that uaccess applies.
#pragma once

#include <string>

namespace usbdev {
std::string UdevRulesText();
} // namespace usbdev
