/*
 * Holds the generated udev rules text to the committed file, character for character, then checks
 * each rule's access settings and counts the rules that name the devices.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "usbdev/UdevRules.h"
#include "usbdev/VendorIds.h"

TEST(UdevRules, CommittedFileIsTheOneGeneratedFromTheVendorTable)
{
    std::ifstream in(ZARVIX_UDEV_RULES_FILE);
    // A file that fails to open stops the test here, so it isn't reported as a text mismatch.
    ASSERT_TRUE(in) << ZARVIX_UDEV_RULES_FILE;
    std::stringstream committed;
    committed << in.rdbuf();
    EXPECT_EQ(committed.str(), usbdev::UdevRulesText()) << "write this text to " ZARVIX_UDEV_RULES_FILE ":\n"
                                                        << usbdev::UdevRulesText();
}

TEST(UdevRules, NameEveryVendorIdAndTheGuideBoxWithUaccess)
{
    std::string text = usbdev::UdevRulesText();
    std::istringstream lines(text);
    std::string line;
    int vendorLines = 0, boxLines = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        EXPECT_NE(line.find("TAG+=\"uaccess\""), std::string::npos) << line;
        EXPECT_NE(line.find("MODE=\"0660\""), std::string::npos) << line;
        for (auto vid : usbdev::kMakerVendorIds) {
            char v[16];
            // Four lowercase hex digits inside the quotes, so 0x5a is sought as "005a" and can't
            // match part of a longer value.
            std::snprintf(v, sizeof v, "\"%04x\"", vid);
            vendorLines += line.find(v) != std::string::npos;
        }
        // A line counts only when it holds both ids.
        boxLines += line.find("\"10c4\"") != std::string::npos && line.find("\"82cd\"") != std::string::npos;
    }
    EXPECT_EQ(vendorLines, static_cast<int>(usbdev::kMakerVendorIds.size()));
    EXPECT_EQ(boxLines, 2) << "the USB device and its hidraw node";
}
