// The settings fields as both commands read them: each through a buffer of
// its own capacity, and the port and rate joined into one connection string.
#include "dialog_fixture.h"

#include <TolvSdk.h>

#include <tuple>

using namespace tolv_recorder;

namespace {

// A command button and the name tests print for it.
struct Command {
    int button;
    const char* name;
};

void PrintTo(const Command& c, std::ostream* os) {
    *os << c.name;
}

const Command kReadDI{IDC_READDI, "ReadDI"};
const Command kClearDILatch{IDC_CLEARDILATCH, "ClearDILatch"};

// The connection string holds at most 19 characters.  One that does not fit
// is never cut: the port is treated as one that cannot be opened.
struct Connection {
    std::u16string port, baud;
    std::string connection;  // empty: refused without an open
};

void PrintTo(const Connection& c, std::ostream* os) {
    *os << '"' << Utf8(c.port) << "\", \"" << Utf8(c.baud) << '"';
}

class ConnectionTest : public DialogTest,
                       public ::testing::WithParamInterface<std::tuple<Command, Connection>> {};

TEST_P(ConnectionTest, IsFormattedFromThePortTextAndTheBaudRate) {
    const auto& [command, c] = GetParam();
    Run([&](headless::Operator& op) {
        Enter(op, {c.port, u"1", c.baud, u"8"});
        op.Click(command.button);
    });
    if (c.connection.empty()) {
        ExpectOneBox(u"Open Port Error");
        EXPECT_TRUE(Log().empty());
    } else {
        ASSERT_FALSE(Log().empty());
        EXPECT_EQ(Log()[0].connection, c.connection);
    }
}

INSTANTIATE_TEST_SUITE_P(
    PortsAndRates, ConnectionTest,
    ::testing::Combine(
        ::testing::Values(kReadDI, kClearDILatch),
        ::testing::Values(
            Connection{u"COM1:", u"9600", "COM1:,9600"}, Connection{u"ttyUSB0", u"115200", "ttyUSB0,115200"},
            Connection{u"ttyUSB012", u"9600", "ttyUSB012,9600"},     // 9 characters: all of them
            Connection{u"COM10:abcdef", u"9600", "COM10:abc,9600"},  // the field gives 9 characters
            Connection{u"/dev/ttyUSB0", u"9600", "/dev/ttyU,9600"}, Connection{u"COM2:", u"", "COM2:,0"},
            Connection{u"COM2:", u"fast", "COM2:,0"},
            Connection{u"123456789", u"123456789", "123456789,123456789"},  // 19: fits
            Connection{u"123456789", u"1234567890", ""},                    // 20: refused
            Connection{u"123456789", u"-2147483648", ""},
            Connection{u"COMé:", u"9600", "COM?:,9600"})),  // no narrow form: '?'
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::to_string(info.index);
    });

// Address, Baud rate and Total Ch are read into buffers of 20 characters
// with the terminator: the number is parsed from the first 19 characters.
struct NumberField {
    Command command;
    int id;
    const char* name;
};

struct NumberText {
    std::u16string text;
    int value;  // what the command passes on
    const char* name;
};

void PrintTo(const NumberField& f, std::ostream* os) {
    *os << f.command.name << ' ' << f.name;
}
void PrintTo(const NumberText& n, std::ostream* os) {
    *os << '"' << Utf8(n.text) << '"';
}

// The number the library got from field `id` in the calls the command made.
int NumberSeen(const NumberField& f) {
    const std::vector<Call>& log = tolv_recorder::Log();
    if (f.id == IDC_BAUDRATE)
        return std::stoi(log.at(0).connection.substr(log.at(0).connection.find(',') + 1));
    if (f.id == IDC_TOTALCH) return log.at(1).channels;
    const int selector = log.at(1).selector;
    return f.command.button == IDC_READDI ? selector & ~REMOTE_MODULE_BIT : selector;
}

class NumberFieldTest : public DialogTest,
                        public ::testing::WithParamInterface<std::tuple<NumberField, NumberText>> {};

TEST_P(NumberFieldTest, IsReadUpToItsCapacity) {
    const auto& [field, n] = GetParam();
    Run([&](headless::Operator& op) {
        Enter(op, {u"COM1:", u"1", u"9600", u"8"});
        op.Type(field.id, n.text);
        op.Click(field.command.button);
    });
    ASSERT_GE(Log().size(), 2u);
    EXPECT_EQ(NumberSeen(field), n.value);
}

std::u16string Zeros(std::size_t count) {
    return std::u16string(count, u'0');
}

INSTANTIATE_TEST_SUITE_P(
    Capacities, NumberFieldTest,
    ::testing::Combine(::testing::Values(NumberField{kReadDI, IDC_ADDRESS, "Address"},
                                         NumberField{kReadDI, IDC_BAUDRATE, "BaudRate"},
                                         NumberField{kReadDI, IDC_TOTALCH, "TotalCh"},
                                         NumberField{kClearDILatch, IDC_ADDRESS, "Address"},
                                         NumberField{kClearDILatch, IDC_BAUDRATE, "BaudRate"}),
                       ::testing::Values(NumberText{Zeros(17) + u"12", 12, "Fits19"},
                                         NumberText{Zeros(18) + u"12", 1, "Cut20"},
                                         NumberText{Zeros(19) + u"7", 0, "Cut20ToZeros"})),
    [](const auto& info) {
        const NumberField& f = std::get<0>(info.param);
        return std::string(f.command.name) + "_" + f.name + "_" + std::get<1>(info.param).name;
    });

}  // namespace
