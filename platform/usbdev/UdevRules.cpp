/*
 * Builds the rule text in one string: a header, a rule for each maker vendor id in table order,
 * then two for the guide box.
 */
#include "usbdev/UdevRules.h"

#include <cstdio>

#include "usbdev/VendorIds.h"

namespace usbdev {

std::string UdevRulesText()
{
    std::string text = "# zarvix cameras and the ST4 guide box: access for the logged-in user (uaccess)\n"
                       "# and the plugdev group. Generated from platform/usbdev/VendorIds.h.\n";
    char line[256];
    const char* access = "TAG+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\"";
    for (auto vid : kMakerVendorIds) {
        // udev compares text with sysfs, which prints ids as four lower-case hex digits: 0x04B4
        // must become 04b4.
        std::snprintf(line, sizeof line, "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"%04x\", %s\n", vid, access);
        text += line;
    }
    std::snprintf(line, sizeof line, "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"%04x\", ATTR{idProduct}==\"%04x\", %s\n",
                  kGuideBoxVendorId, kGuideBoxProductId, access);
    text += line;
    // The ids belong to a USB parent of the hidraw node, so this needs ATTRS, which also searches
    // parents.
    std::snprintf(line, sizeof line,
                  "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", %s\n",
                  kGuideBoxVendorId, kGuideBoxProductId, access);
    text += line;
    return text;
}

} // namespace usbdev
