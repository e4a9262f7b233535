// Read DI, driven through the dialog as an operator would.
#include "dialog_fixture.h"

#include <TolvSdk.h>

using namespace tolv_recorder;

namespace {

using ReadDITest = DialogTest;

// The replies are used in call order: DI, high latch, low latch. Three different values make a
// swapped field visible.
TEST_F(ReadDITest, ShowsAllThreeValuesAndClosesThePort) {
    Script().reads = {{true, 0x00ff}, {true, 0x000f}, {true, 0x00f0}};
    std::u16string value, high, low;
    Run([&](headless::Operator& op) {
        Enter(op, {});
        op.Click(IDC_READDI);
        value = op.Text(IDC_DIVALUE), high = op.Text(IDC_DIHIGHLATCH), low = op.Text(IDC_DILOWLATCH);
    });
    EXPECT_EQ(value, u"0xff");
    EXPECT_EQ(high, u"0xf");
    EXPECT_EQ(low, u"0xf0");
    EXPECT_TRUE(Boxes().empty());
    // Address 5 with the module bit 0x1000 ORed in gives 0x1005; the 16 is the default channel
    // text from Settings.
    ExpectLog({Open("COM1:,9600"), ReadDI(Port(), 0x1005, 16), ReadLatch(Port(), 0x1005, 16, DI_LATCH_HIGH),
               ReadLatch(Port(), 0x1005, 16, DI_LATCH_LOW), Close(Port())});
}

// A read that fails stops the command: its message, the fields of the
// earlier reads updated, the later ones as they were, one close.  The
// message comes first: while it is up the port is still open and the
// fields already hold what they keep.
struct ReadFailure {
    int failingRead;  // 0 DI, 1 high latch, 2 low latch
    std::u16string message;
    // Compared twice, while the message box is up and again after the command has returned.
    std::u16string value, high, low;  // the fields afterwards
};

void PrintTo(const ReadFailure& f, std::ostream* os) {
    *os << "read " << f.failingRead << " fails";
}

class ReadFailureTest : public DialogTest, public ::testing::WithParamInterface<ReadFailure> {};

TEST_P(ReadFailureTest, StopsAtTheFailedReadAndClosesOnce) {
    const ReadFailure& f = GetParam();
    // Exactly one reply fails. With failingRead 1 the replies are success 0x11, failure 0x22,
    // success 0x33: 0x11 is shown, 0x22 must not be, and the third read is never made.
    Script().reads = {{f.failingRead != 0, 0x11}, {f.failingRead != 1, 0x22}, {f.failingRead != 2, 0x33}};
    std::u16string value, high, low;
    AtTheBox at;
    RecordAtNextBox(at);
    Run([&](headless::Operator& op) {
        Enter(op, {});
        // No hex display can produce "old", so finding it afterwards proves the field was not
        // written.
        op.Type(IDC_DIVALUE, u"old");
        op.Type(IDC_DIHIGHLATCH, u"old");
        op.Type(IDC_DILOWLATCH, u"old");
        op.Click(IDC_READDI);
        value = op.Text(IDC_DIVALUE), high = op.Text(IDC_DIHIGHLATCH), low = op.Text(IDC_DILOWLATCH);
    });
    ExpectOneBox(f.message);
    EXPECT_EQ(value, f.value);
    EXPECT_EQ(high, f.high);
    EXPECT_EQ(low, f.low);
    // Grows with the index of the failing read, since that read is itself logged: 0 gives one read
    // call, 1 adds the high latch, 2 adds the low latch as well.
    std::vector<Call> expected = {Open("COM1:,9600"), ReadDI(Port(), 0x1005, 16)};
    if (f.failingRead >= 1) expected.push_back(ReadLatch(Port(), 0x1005, 16, DI_LATCH_HIGH));
    if (f.failingRead >= 2) expected.push_back(ReadLatch(Port(), 0x1005, 16, DI_LATCH_LOW));
    ExpectLog(at.log, expected);
    EXPECT_EQ(at.value, f.value);
    EXPECT_EQ(at.high, f.high);
    EXPECT_EQ(at.low, f.low);
    // Added only after the comparison with the log taken at the box, because the close has to come
    // after the message.
    expected.push_back(Close(Port()));
    ExpectLog(expected);
}

INSTANTIATE_TEST_SUITE_P(
    EachRead, ReadFailureTest,
    ::testing::Values(ReadFailure{0, u"Read DI error", u"old", u"old", u"old"},
                      ReadFailure{1, u"Read DI High latch error", u"0x11", u"old", u"old"},
                      ReadFailure{2, u"Read DI Low latch error", u"0x11", u"0x22", u"old"}));

TEST_F(ReadDITest, PortThatCannotBeOpenedGivesOneMessageAndNoOtherCall) {
    // The log checked below ends at the open: with no valid handle there is nothing to read from
    // or close.
    Script().opens = {INVALID_HANDLE_VALUE};
    std::u16string value;
    Run([&](headless::Operator& op) {
        Enter(op, {});
        op.Type(IDC_DIVALUE, u"kept");
        op.Click(IDC_READDI);
        value = op.Text(IDC_DIVALUE);
    });
    ExpectOneBox(u"Open Port Error");
    EXPECT_EQ(value, u"kept");
    ExpectLog({Open("COM1:,9600")});
}

struct Display {
    DWORD value;
    std::u16string text;
};

void PrintTo(const Display& d, std::ostream* os) {
    *os << d.value;
}

class DisplayTest : public DialogTest, public ::testing::WithParamInterface<Display> {};

TEST_P(DisplayTest, ShowsLowerCaseHexWithoutPadding) {
    // All three reads return the same value, so one expected text checks the formatting of every
    // result field.
    Script().reads = {{true, GetParam().value}, {true, GetParam().value}, {true, GetParam().value}};
    std::u16string value, high, low;
    Run([&](headless::Operator& op) {
        Enter(op, {});
        op.Click(IDC_READDI);
        value = op.Text(IDC_DIVALUE), high = op.Text(IDC_DIHIGHLATCH), low = op.Text(IDC_DILOWLATCH);
    });
    EXPECT_EQ(value, GetParam().text);
    EXPECT_EQ(high, GetParam().text);
    EXPECT_EQ(low, GetParam().text);
}

// The last two values have the top bit set and must appear as unsigned hex, without a sign. 255
// and 4096 show that the number of digits follows the value.
INSTANTIATE_TEST_SUITE_P(Values, DisplayTest,
                         ::testing::Values(Display{0, u"0x0"}, Display{1, u"0x1"}, Display{255, u"0xff"},
                                           Display{4096, u"0x1000"}, Display{0xabcdef, u"0xabcdef"},
                                           Display{0x80000000u, u"0x80000000"},
                                           Display{0xffffffffu, u"0xffffffff"}));

// Each numeric field parses its leading number; what follows it, or text
// without digits, is ignored.
struct Parse {
    std::u16string text;
    int value;
};

void PrintTo(const Parse& p, std::ostream* os) {
    *os << '"' << Utf8(p.text) << "\" -> " << p.value;
}

class ParseTest : public DialogTest, public ::testing::WithParamInterface<Parse> {};

// One text goes into all three numeric fields, so a field parsed by a different rule would stand
// out. The port stays fixed to keep the connection string predictable.
TEST_P(ParseTest, AddressBaudAndChannelsParseTheSameWay) {
    const Parse& p = GetParam();
    Run([&](headless::Operator& op) {
        Enter(op, {u"COM1:", p.text, p.text, p.text});
        op.Click(IDC_READDI);
    });
    // One open, three reads and one close. The size is asserted first because the lines below
    // index into the log.
    ASSERT_EQ(Log().size(), 5u);
    EXPECT_EQ(Log()[0].connection, "COM1:," + std::to_string(p.value));
    for (int i = 1; i <= 3; ++i) {
        // For 42 the selector is 0x102a. For -5 the OR changes nothing, since bit 12 of a small
        // negative number is already set in two's complement.
        EXPECT_EQ(Log()[i].selector, p.value | REMOTE_MODULE_BIT);
        EXPECT_EQ(Log()[i].channels, p.value);
    }
}

// Numbers beyond the range of int stop at its limits instead of wrapping. In "- 5" the space after
// the sign ends the parse, giving 0. The lowest int is written as a subtraction because 2147483648
// is not an int literal.
INSTANTIATE_TEST_SUITE_P(FieldTexts, ParseTest,
                         ::testing::Values(Parse{u"", 0}, Parse{u"   42", 42}, Parse{u"\t7", 7},
                                           Parse{u"19200abc", 19200}, Parse{u"abc", 0}, Parse{u"-5", -5},
                                           Parse{u"+7", 7}, Parse{u"- 5", 0}, Parse{u"12 34", 12},
                                           Parse{u"2147483647", 2147483647},
                                           Parse{u"99999999999", 2147483647},
                                           Parse{u"-99999999999", -2147483647 - 1}));

struct Selector {
    std::u16string address;
    int selector;
};

void PrintTo(const Selector& s, std::ostream* os) {
    *os << '"' << Utf8(s.address) << '"';
}

class SelectorTest : public DialogTest, public ::testing::WithParamInterface<Selector> {};

TEST_P(SelectorTest, ReadsPassTheAddressWithTheModuleBitOredIn) {
    Run([&](headless::Operator& op) {
        Enter(op, {u"COM1:", GetParam().address, u"9600", u"8"});
        op.Click(IDC_READDI);
    });
    ASSERT_EQ(Log().size(), 5u);
    EXPECT_EQ(Log()[1].selector, GetParam().selector);
    EXPECT_EQ(Log()[2].selector, GetParam().selector);
    EXPECT_EQ(Log()[3].selector, GetParam().selector);
}

// These rows tell an OR from an addition. 4096 is the module bit itself, so it selects the same as
// address 0, and 8191 stays 0x1fff where adding would give 0x2fff. -1 has every bit set already
// and is unchanged.
INSTANTIATE_TEST_SUITE_P(Addresses, SelectorTest,
                         ::testing::Values(Selector{u"0", 0x1000}, Selector{u"", 0x1000},
                                           Selector{u"5", 0x1005}, Selector{u"-1", -1},
                                           Selector{u"4096", 0x1000}, Selector{u"4097", 0x1001},
                                           Selector{u"8191", 0x1fff}));

TEST_F(ReadDITest, ButtonsDoNothingWhileACommandShowsItsMessage) {
    Script().reads = {{false, 0}};
    // These clicks arrive while the outer click is still being handled. The single box and the
    // three logged calls show that neither started a command.
    headless::WhileNextMessageBox([](headless::Operator& op) {
        op.Click(IDC_READDI);
        op.Click(IDC_CLEARDILATCH);
    });
    Run([&](headless::Operator& op) {
        Enter(op, {});
        op.Click(IDC_READDI);
    });
    ExpectOneBox(u"Read DI error");
    ExpectLog({Open("COM1:,9600"), ReadDI(Port(), 0x1005, 16), Close(Port())});
}

// The counterpart of the test above: the block on the buttons has to be lifted after a failed
// command too, not just after a successful one.
TEST_F(ReadDITest, TheNextCommandRunsOnceTheFirstHasEnded) {
    // The first click uses up the failing reply; the second takes 1, 2 and 3, so the DI value ends
    // as 0x1.
    Script().reads = {{false, 0}, {true, 1}, {true, 2}, {true, 3}};
    std::u16string value;
    Run([&](headless::Operator& op) {
        Enter(op, {});
        op.Click(IDC_READDI);
        op.Click(IDC_READDI);
        value = op.Text(IDC_DIVALUE);
    });
    EXPECT_EQ(value, u"0x1");
    // The failed command logs open, one read and close; the complete one logs open, three reads
    // and close.
    EXPECT_EQ(Log().size(), 3u + 5u);
}

}  // namespace
