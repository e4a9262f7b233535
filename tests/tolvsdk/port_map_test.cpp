// port_map_test.cpp - the COM names' map through the library's own calls:
// tolv_GetPortMap lists it with each mapping's origin, and uart_Open of a
// name that reaches a refused ports file fails with the file's reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <TolvSdk.h>

#include "support/config_tree.h"
#include "support/fixtures.h"

namespace {

using tolvtest::ConfigTree;
using tolvtest::LastReason;

std::string PortMap(int capacity, int* length) {
    std::string text(static_cast<std::size_t>(capacity), '\x7f');
    *length = tolv_GetPortMap(capacity > 0 ? &text[0] : nullptr, capacity);
    return capacity > 0 ? std::string(text.c_str()) : std::string();
}

TEST(GetPortMap, ListsEachMappingInEffectWithItsOrigin) {
    ConfigTree tree;
    ConfigTree::Write(tree.UserFile(), "# hall 3\nCOM12: rfc2217://ds-hall3:2217\nCOM3: /dev/ttyUSB3\n");
    ConfigTree::Write(tree.SystemFile(), "COM3: socket://system-3:4001\n");
    setenv("TOLV_COM4", "modbus-tcp://[::1]", 1);
    const std::string expected = "COM3:\t/dev/ttyUSB3\t" + tree.UserFile() + ":3\n" +
                                 "COM4:\tmodbus-tcp://[::1]\tTOLV_COM4\n" +
                                 "COM12:\trfc2217://ds-hall3:2217\t" + tree.UserFile() + ":2\n";
    int length = 0;
    EXPECT_EQ(PortMap(1024, &length), expected);
    EXPECT_EQ(length, static_cast<int>(expected.size()));

    // Cut after the last whole line that fits; the length is the whole map's.
    const std::size_t first = expected.find('\n') + 1;
    EXPECT_EQ(PortMap(static_cast<int>(first) + 5, &length), expected.substr(0, first));
    EXPECT_EQ(PortMap(static_cast<int>(first) + 1, &length), expected.substr(0, first));
    EXPECT_EQ(PortMap(static_cast<int>(first), &length), "");
    EXPECT_EQ(length, static_cast<int>(expected.size()));
    EXPECT_EQ(PortMap(0, &length), "");
    EXPECT_EQ(length, static_cast<int>(expected.size()));
    unsetenv("TOLV_COM4");
}

TEST(GetPortMap, NoMappingIsAnEmptyMap) {
    ConfigTree tree;
    int length = -2;
    EXPECT_EQ(PortMap(64, &length), "");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(LastReason(), "");
}

TEST(GetPortMap, ARefusedFileFailsWithItsReason) {
    ConfigTree tree;
    ConfigTree::Write(tree.SystemFile(), "COM3: socket://system-3:4001\nCOM4: socket://system-4\n");
    int length = 0;
    PortMap(256, &length);
    EXPECT_EQ(length, -1);
    const std::string reason =
        tree.SystemFile() +
        ":2: bad TCP port in \"socket://system-4\": write HOST:PORT with PORT from 1 to "
        "65535 (modbus-tcp:// alone may leave it out, for 502)";
    EXPECT_EQ(LastReason(), reason);

    // The open of a name that reaches the file is refused for the same
    // reason, before any line is touched.
    EXPECT_EQ(uart_Open("COM3:,9600"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(LastReason(), reason);
}

}  // namespace
