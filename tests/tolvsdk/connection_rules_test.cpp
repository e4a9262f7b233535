// connection_rules_test.cpp - the port-name rules and the baud allow-list,
// straight on the library's parser: which device or network line each
// name stands for, which it refuses.  No device is opened here; the other tests show that
// the refusals reach uart_Open's result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include <tolvsdk/module_map.h>
#include <tolvsdk/termios_speed.h>

#include "baud.h"
#include "connection.h"
#include "line_target.h"
#include "reasons.h"

namespace {

using tolv::LineKind;
using tolv::Reason;

// One row of the local-name table: a full connection string and what the parser must make of it.
// The device and baud are compared only when the expected reason is Ok, so a refused row carries
// nullptr and 0 there as fillers.
struct RuleCase {
    const char* connection;
    Reason reason;
    const char* device;  // for Reason::Ok
    int baud;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// RuleCase. Without it a failing row would be shown as the raw bytes of the struct instead of its
// connection string.
void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << '"' << c.connection << '"';
}

// The number in COMn: is one more than that of the ttyS device, so COM10: gives /dev/ttyS9. Only
// the text after the last comma is the rate: "ttyS0,,9600" leaves the name "ttyS0,", which is
// refused for its comma, while "COM1:9600" has no comma and fails as a whole. Leading zeros matter
// in a name but not in a rate: COM07: is refused, yet 0009600 is read as 9600.
const RuleCase kRules[] = {
    // COMn: without TOLV_COMn is the n-th standard serial port.
    {"COM1:,9600", Reason::Ok, "/dev/ttyS0", 9600},
    {"COM2:,19200", Reason::Ok, "/dev/ttyS1", 19200},
    {"COM10:,115200", Reason::Ok, "/dev/ttyS9", 115200},
    {"COM99:,1200", Reason::Ok, "/dev/ttyS98", 1200},
    // TOLV_COM7 is set by the test to /dev/serial/by-id/usb-module.
    {"COM7:,9600", Reason::Ok, "/dev/serial/by-id/usb-module", 9600},
    // Other names are devices under /dev.
    {"ttyUSB0,9600", Reason::Ok, "/dev/ttyUSB0", 9600},
    {"ttyAMA0,38400", Reason::Ok, "/dev/ttyAMA0", 38400},
    {"pts/3,4000000", Reason::Ok, "/dev/pts/3", 4000000},
    {"serial/by-id/usb-FTDI_FT232R-if00.port0,57600", Reason::Ok,
     "/dev/serial/by-id/usb-FTDI_FT232R-if00.port0", 57600},
    // The last comma splits.
    {"ttyS0,,9600", Reason::BadPortName, nullptr, 0},
    {"COM1:9600", Reason::BadConnection, nullptr, 0},
    {"COM0:,9600", Reason::BadPortName, nullptr, 0},
    {"COM100:,9600", Reason::BadPortName, nullptr, 0},
    {"COM07:,9600", Reason::BadPortName, nullptr, 0},
    {"COM1,9600", Reason::Ok, "/dev/COM1", 9600},  // no colon: just a name under /dev
    {"COM-1:,9600", Reason::BadPortName, nullptr, 0},
    {"/dev/ttyS0,9600", Reason::BadPortName, nullptr, 0},
    {"../ttyS0,9600", Reason::BadPortName, nullptr, 0},
    {"pts/..,9600", Reason::BadPortName, nullptr, 0},
    {"tty$0,9600", Reason::BadPortName, nullptr, 0},
    {"tty\xc3\xa9,9600", Reason::BadPortName, nullptr, 0},
    {"ttyS0,9600.0", Reason::UnknownBaud, nullptr, 0},
    {"ttyS0,110", Reason::UnknownBaud, nullptr, 0},
    {"ttyS0,14400", Reason::UnknownBaud, nullptr, 0},
    {"ttyS0,0009600", Reason::Ok, "/dev/ttyS0", 9600},
};

// SetUp and TearDown run around each row, so every row starts from the same TOLV_COMn settings
// whatever order or filter the tests run with.
class RuleTest : public testing::TestWithParam<RuleCase> {
protected:
    // The variables must be in place before the test body calls the parser. Clearing TOLV_COM1 and
    // TOLV_COM2 keeps a mapping in the caller's shell from turning the expected /dev/ttyS0 and
    // /dev/ttyS1 into something else.
    void SetUp() override {
        setenv("TOLV_COM7", "/dev/serial/by-id/usb-module", 1);
        unsetenv("TOLV_COM1");
        unsetenv("TOLV_COM2");
        // The COM10: row relies on this: with the variable present but empty it must still give
        // /dev/ttyS9, not an empty device path.
        setenv("TOLV_COM10", "", 1);  // empty counts as not set
    }
    // The environment belongs to the whole process, so a mapping left here would still be seen by
    // later tests in the same binary.
    void TearDown() override {
        unsetenv("TOLV_COM7");
        unsetenv("TOLV_COM10");
    }
};

TEST_P(RuleTest, NamesTheDeviceOrRefuses) {
    const RuleCase& c = GetParam();
    tolv::Connection connection;
    tolv::Status status = tolv::ParseConnection(c.connection, &connection);
    EXPECT_EQ(status.reason, c.reason) << tolv::Describe(status);
    // The branch follows the expected reason, not the returned one, so a row that should be
    // accepted but is refused also reports which fields are wrong. Refused rows have a null device
    // and nothing to compare.
    if (c.reason == Reason::Ok) {
        EXPECT_EQ(connection.target.kind, LineKind::Local);
        // The path is held twice, in the target and in the connection itself, and both must agree
        // for a local line.
        EXPECT_EQ(connection.target.device, c.device);
        EXPECT_EQ(connection.device, c.device);
        EXPECT_EQ(connection.baud, c.baud);
    }
}

// Each row becomes a test of its own, named by its index in kRules. Putting a row in the middle
// therefore shifts the names of those after it, which matters to anyone filtering by name.
INSTANTIATE_TEST_SUITE_P(Names, RuleTest, testing::ValuesIn(kRules));

// One row of the network-line table. Refused rows fill kind with LineKind::Local and host with
// nullptr; these are placeholders, not expected results.
struct UrlCase {
    const char* connection;
    Reason reason;
    LineKind kind;  // for Reason::Ok
    const char* host;
    int port;
};

// Accepted rows must all use 9600, because the test compares the rate with that literal. The
// brackets around an IPv6 address are not part of the host: "[::1]:65535" gives host "::1" and
// port 65535. Ports 1 and 65535 are accepted and 0 and 65536 refused; only modbus-tcp may omit the
// port, which then becomes 502, but a bare colon with no digits is refused even there. The scheme
// must be lower case, while a host keeps the case it was written in.
const UrlCase kUrls[] = {
    {"socket://plc-3:4001,9600", Reason::Ok, LineKind::RawTcp, "plc-3", 4001},
    {"rfc2217://ds.plant.example:2217,9600", Reason::Ok, LineKind::Rfc2217, "ds.plant.example", 2217},
    {"modbus-tcp://gw,9600", Reason::Ok, LineKind::ModbusTcp, "gw", 502},
    {"modbus-tcp://gw:1502,9600", Reason::Ok, LineKind::ModbusTcp, "gw", 1502},
    {"socket://127.0.0.1:1,9600", Reason::Ok, LineKind::RawTcp, "127.0.0.1", 1},
    {"socket://[::1]:65535,9600", Reason::Ok, LineKind::RawTcp, "::1", 65535},
    {"modbus-tcp://[2001:db8::7],9600", Reason::Ok, LineKind::ModbusTcp, "2001:db8::7", 502},
    {"socket://[::ffff:192.0.2.1]:80,9600", Reason::Ok, LineKind::RawTcp, "::ffff:192.0.2.1", 80},
    {"socket://A1.b-2.C3:4001,9600", Reason::Ok, LineKind::RawTcp, "A1.b-2.C3", 4001},
    // Split at the last comma: a comma inside the URL is the URL's.
    {"socket://a,b:1,9600", Reason::BadHost, LineKind::Local, nullptr, 0},
    // Unknown or mis-written schemes.
    {"tcp://plc:4001,9600", Reason::BadPortName, LineKind::Local, nullptr, 0},
    {"Socket://plc:4001,9600", Reason::BadPortName, LineKind::Local, nullptr, 0},
    {"socket:/plc:4001,9600", Reason::BadPortName, LineKind::Local, nullptr, 0},
    {"://plc:4001,9600", Reason::BadPortName, LineKind::Local, nullptr, 0},
    // Hosts.
    {"socket://:4001,9600", Reason::BadHost, LineKind::Local, nullptr, 0},
    {"socket://plc_3:4001,9600", Reason::BadHost, LineKind::Local, nullptr, 0},
    {"socket://-plc:4001,9600", Reason::BadHost, LineKind::Local, nullptr, 0},
    {"socket://plc-:4001,9600", Reason::BadHost, LineKind::Local, nullptr, 0},
    {"socket://plc..example:4001,9600", Reason::BadHost, LineKind::Local, nullptr, 0},
    {"socket://plc.:4001,9600", Reason::BadHost, LineKind::Local, nullptr, 0},
    {"socket://user@plc:4001,9600", Reason::BadHost, LineKind::Local, nullptr, 0},
    {"socket://10.0.0.300:4001,9600", Reason::BadHost, LineKind::Local, nullptr, 0},
    {"socket://1.2.3:4001,9600", Reason::BadHost, LineKind::Local, nullptr, 0},
    {"socket://::1:4001,9600", Reason::BadHost, LineKind::Local, nullptr, 0},
    {"socket://[plc]:4001,9600", Reason::BadHost, LineKind::Local, nullptr, 0},
    {"socket://[::1:4001,9600", Reason::BadHost, LineKind::Local, nullptr, 0},
    {"socket://[::1]4001,9600", Reason::BadHost, LineKind::Local, nullptr, 0},
    {"socket://[192.0.2.1]:4001,9600", Reason::BadHost, LineKind::Local, nullptr, 0},
    {"socket://pl\xc3\xa9:4001,9600", Reason::BadHost, LineKind::Local, nullptr, 0},
    // Ports.
    {"socket://plc,9600", Reason::BadTcpPort, LineKind::Local, nullptr, 0},
    {"rfc2217://plc,9600", Reason::BadTcpPort, LineKind::Local, nullptr, 0},
    {"socket://plc:,9600", Reason::BadTcpPort, LineKind::Local, nullptr, 0},
    {"modbus-tcp://gw:,9600", Reason::BadTcpPort, LineKind::Local, nullptr, 0},
    {"socket://plc:0,9600", Reason::BadTcpPort, LineKind::Local, nullptr, 0},
    {"socket://plc:65536,9600", Reason::BadTcpPort, LineKind::Local, nullptr, 0},
    {"socket://plc:04001,9600", Reason::BadTcpPort, LineKind::Local, nullptr, 0},
    {"socket://plc:+4001,9600", Reason::BadTcpPort, LineKind::Local, nullptr, 0},
    {"socket://plc:4001/,9600", Reason::BadTcpPort, LineKind::Local, nullptr, 0},
    {"socket://plc:4001?logging=debug,9600", Reason::BadTcpPort, LineKind::Local, nullptr, 0},
    {"socket://[::1]:99999,9600", Reason::BadTcpPort, LineKind::Local, nullptr, 0},
    // The rate is checked as for a local line.
    {"socket://plc:4001,14400", Reason::UnknownBaud, LineKind::Local, nullptr, 0},
};

TEST(UrlRules, NamesTheNetworkLineOrRefuses) {
    for (const UrlCase& c : kUrls) {
        // All rows share one test, so this trace is what tells which connection string a failure
        // belongs to.
        SCOPED_TRACE(c.connection);
        // A fresh object for each row keeps values parsed from an earlier row from satisfying the
        // checks of this one.
        tolv::Connection connection;
        tolv::Status status = tolv::ParseConnection(c.connection, &connection);
        EXPECT_EQ(status.reason, c.reason) << tolv::Describe(status);
        // Goes on to the next row, so the placeholder kind and null host of a refused row are
        // never compared.
        if (c.reason != Reason::Ok) continue;
        EXPECT_EQ(connection.target.kind, c.kind);
        EXPECT_EQ(connection.target.host, c.host);
        EXPECT_EQ(connection.target.port, c.port);
        // The origin is empty because the URL was written directly in the connection string and no
        // TOLV_COMn variable supplied it.
        EXPECT_EQ(connection.target.origin, "");
        EXPECT_EQ(connection.device, "") << "a network line has no device";
        EXPECT_EQ(connection.baud, 9600);
    }
}

// TOLV_COMn may hold a URL as well as a device path; the target says
// where the mapping came from.
TEST(UrlRules, AComNameMappedByTheEnvironmentToAUrl) {
    setenv("TOLV_COM4", "rfc2217://[::1]:7001", 1);
    tolv::Connection connection;
    tolv::Status status = tolv::ParseConnection("COM4:,9600", &connection);
    // Unset before the first check: ASSERT_TRUE returns from the test on failure and would
    // otherwise leave the mapping behind for later tests.
    unsetenv("TOLV_COM4");
    ASSERT_TRUE(status.ok()) << tolv::Describe(status);
    EXPECT_EQ(connection.target.kind, LineKind::Rfc2217);
    EXPECT_EQ(connection.target.host, "::1");
    EXPECT_EQ(connection.target.port, 7001);
    EXPECT_EQ(connection.target.origin, "TOLV_COM4");
    // The line keeps the mapped URL exactly as written, brackets included, while the host above
    // has lost them.
    EXPECT_EQ(connection.line, "rfc2217://[::1]:7001");
    EXPECT_EQ(connection.device, "");
}

// Every standard termios rate from the lowest the timing allows up is
// accepted with its own speed constant, every slower one is refused, and
// so is every number between them.  The rates come from the one table the
// library and the simulator share.
TEST(BaudTable, StandardRatesOnly) {
    // The split below and the count of 22 both depend on this minimum, so a change to it stops the
    // test here instead of producing misleading failures further on.
    ASSERT_EQ(tolv::timing::kMinBaud, 1200);
    int accepted = 0;
    for (const tolv::TermiosRate& rate : tolv::kTermiosRates) {
        // Starting from 0 means that a rate accepted without its speed being written fails the
        // comparison below, as no rate from 1200 up has the constant 0.
        speed_t speed = 0;
        const bool fast = rate.baud >= tolv::timing::kMinBaud;
        EXPECT_EQ(tolv::BaudSpeed(rate.baud, &speed), fast) << rate.baud;
        if (fast) {
            EXPECT_EQ(speed, rate.speed) << rate.baud;
            ++accepted;
        }
    }
    // The loop alone would still pass if rows vanished from the shared table; the count catches a
    // rate that is lost or added.
    EXPECT_EQ(accepted, 22);  // 1200 to 4000000
    // These cover zero, a negative number, values just above a valid rate (1201, 9601), one just
    // past the top (4000001) and rates that lie between neighbours in the table, such as 7200
    // between 4800 and 9600.
    for (int baud : {0, -9600, 1201, 7200, 9601, 14400, 28800, 76800, 128000, 256000, 4000001}) {
        speed_t speed = 0;
        EXPECT_FALSE(tolv::BaudSpeed(baud, &speed)) << baud;
    }
}

// The operator's reason for a refused name follows the same COMn rule as
// the parser: only a COMn: name the parser took is sent to TOLV_COMn.
TEST(Reasons, ABadPortNameIsExplainedByTheRuleThatRefusedIt) {
    // The texts are compared whole, so any rewording in the library must be repeated here. A
    // mapped name is prefixed with its COM name and variable, and the text quotes the mapped value
    // rather than "COM7:". That value must be absolute: "serial/by-id/usb-module" is refused from
    // TOLV_COM7, although a relative name of that kind typed directly is taken as a device under
    // /dev. COM0:, COM100: and COMx: are not valid COMn: names, so their texts mention no
    // variable.
    const struct {
        const char* connection;
        const char* reason;
    } cases[] = {
        {"COM7:,9600",
         "COM7: TOLV_COM7: bad port name \"serial/by-id/usb-module\": write an absolute device path or a URL "
         "(socket://HOST:PORT, rfc2217://HOST:PORT, modbus-tcp://HOST[:PORT])"},
        {"COM0:,9600",
         "bad port name \"COM0:\": write COMn:, a device name under /dev (ttyUSB0) or a URL "
         "(socket://HOST:PORT, rfc2217://HOST:PORT, modbus-tcp://HOST[:PORT])"},
        {"COM100:,9600",
         "bad port name \"COM100:\": write COMn:, a device name under /dev (ttyUSB0) or a URL "
         "(socket://HOST:PORT, rfc2217://HOST:PORT, modbus-tcp://HOST[:PORT])"},
        {"COMx:,9600",
         "bad port name \"COMx:\": write COMn:, a device name under /dev (ttyUSB0) or a URL "
         "(socket://HOST:PORT, rfc2217://HOST:PORT, modbus-tcp://HOST[:PORT])"},
        {"tcp://plc:4001,9600",
         "bad port name \"tcp://plc:4001\": write COMn:, a device name under /dev (ttyUSB0) or a URL "
         "(socket://HOST:PORT, rfc2217://HOST:PORT, modbus-tcp://HOST[:PORT])"},
        {"COM8:,9600",
         "COM8: TOLV_COM8: bad host in \"socket://plc_8:4001\": write a host name, an IPv4 address or an "
         "IPv6 address in brackets ([::1])"},
        {"socket://plc,9600",
         "bad TCP port in \"socket://plc\": write HOST:PORT with PORT from 1 to 65535 (modbus-tcp:// alone "
         "may leave it out, for 502)"},
    };
    setenv("TOLV_COM7", "serial/by-id/usb-module", 1);  // not absolute
    // The underscore makes the host invalid, so the COM8: row shows a mapped URL refused for its
    // host, with the variable still named.
    setenv("TOLV_COM8", "socket://plc_8:4001", 1);
    for (const auto& c : cases) {
        tolv::Connection connection;
        tolv::Status status = tolv::ParseConnection(c.connection, &connection);
        ASSERT_FALSE(status.ok()) << c.connection;
        // The place is filled from a connection whose parse has just failed, so the port, line and
        // origin are whatever the parser stored before it refused. A parser change that returns
        // earlier, before setting them, can alter the operator's text.
        tolv::Place place;
        place.connection = c.connection;
        place.port = connection.port;
        place.line = connection.line;
        place.origin = connection.target.origin;
        EXPECT_EQ(tolv::OperatorReason(place, status), c.reason);
    }
    unsetenv("TOLV_COM7");
    unsetenv("TOLV_COM8");
}

// The errno texts expected here are the C library's own English messages. The suffix is not left
// out merely because the wording is equal: ENOENT adds nothing to "no such device" although its
// message reads differently, while ENOTDIR does add its text.
TEST(Reasons, TextsForTheTrace) {
    EXPECT_EQ(tolv::Describe(tolv::Status::Exception(2)), "exception 2 (illegal data address)");
    EXPECT_EQ(tolv::Describe(tolv::Status::Exception(11)),
              "exception 11 (gateway target device failed to respond)");
    // A code without a known name still shows its number, so the trace keeps the value the module
    // sent.
    EXPECT_EQ(tolv::Describe(tolv::Status::Exception(7)), "exception 7 (unknown exception)");
    // The errno's text follows a reason when it adds to it, and only then.
    EXPECT_EQ(tolv::Describe(tolv::Status::FromErrno(Reason::PermissionDenied, EACCES)), "permission denied");
    EXPECT_EQ(tolv::Describe(tolv::Status::FromErrno(Reason::PermissionDenied, EPERM)),
              "permission denied: Operation not permitted");
    EXPECT_EQ(tolv::Describe(tolv::Status::FromErrno(Reason::NoSuchDevice, ENOENT)), "no such device");
    EXPECT_EQ(tolv::Describe(tolv::Status::FromErrno(Reason::NoSuchDevice, ENOTDIR)),
              "no such device: Not a directory");
    // A status made without an errno gives the bare reason, with no colon or suffix.
    EXPECT_EQ(tolv::Describe(tolv::Status::Fail(Reason::NoReply)), "no reply");
}

}  // namespace
