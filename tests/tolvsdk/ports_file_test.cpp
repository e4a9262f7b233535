// ports_file_test.cpp - the ports files that map COM names to lines: their
// form, who may have written them, the order of the places a mapping comes
// from, and the operator's reason for each refusal.  Real files in a
// private temporary directory; no device is opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "connection.h"
#include "line_target.h"
#include "port_map.h"
#include "ports_file.h"
#include "reasons.h"
#include "support/config_tree.h"

namespace {

using tolv::LineKind;
using tolv::Reason;
using tolvtest::ConfigTree;

// One text for the ports file and the verdict on it. The last two fields are compared only when
// the reason is not Ok, so the accepted rows leave them empty.
struct FormCase {
    const char* text;
    Reason reason;
    const char* origin;  // after the file's path: ":LINE", for a refusal
    const char* quoted;  // what the reason quotes
};

const FormCase kForms[] = {
    {"", Reason::Ok, "", ""},
    {"# only a comment\n\n   \t\n", Reason::Ok, "", ""},
    {"COM3: socket://ds-hall3:4001\n", Reason::Ok, "", ""},
    {"COM3:\tsocket://ds-hall3:4001   # the hall\r\n", Reason::Ok, "", ""},
    {"  COM3: socket://ds-hall3:4001", Reason::Ok, "", ""},  // no newline at the end
    {"COM3: socket://ds-hall3:4001\nCOM3: /dev/ttyUSB0\n", Reason::PortMappedTwice, ":2", "COM3:"},
    {"\n\nCOM3 socket://ds-hall3:4001\n", Reason::BadPortsLine, ":3", "COM3 socket://ds-hall3:4001"},
    {"COM3:socket://ds-hall3:4001\n", Reason::BadPortsLine, ":1", "COM3:socket://ds-hall3:4001"},
    {"COM3:\n", Reason::BadPortsLine, ":1", "COM3:"},
    {"COM3: /dev/ttyUSB0 /dev/ttyUSB1\n", Reason::BadPortsLine, ":1", "COM3: /dev/ttyUSB0 /dev/ttyUSB1"},
    {"COM0: /dev/ttyUSB0\n", Reason::BadPortsLine, ":1", "COM0: /dev/ttyUSB0"},
    {"ttyUSB0: /dev/ttyUSB0\n", Reason::BadPortsLine, ":1", "ttyUSB0: /dev/ttyUSB0"},
    {"COM3: socket://ds_hall3:4001\n", Reason::BadHost, ":1", "socket://ds_hall3:4001"},
    {"COM3: socket://ds-hall3\n", Reason::BadTcpPort, ":1", "socket://ds-hall3"},
    {"COM3: ttyUSB0\n", Reason::BadPortName, ":1", "ttyUSB0"},
    {"COM4: /dev/ttyUSB1\nCOM3: ftp://ds-hall3:21\n", Reason::BadPortName, ":2", "ftp://ds-hall3:21"},
    // A binary file is quoted printably and short.
    {"\x01\x02\xff\xfe"
     " COM3\n",
     Reason::BadPortsLine, ":1", "???? COM3"},
};

// Accepted rows are checked by their status alone; what the mappings then hold is the business of
// EachLineMapsItsName.
TEST(PortsFile, ItsFormOrTheLineThatIsWrong) {
    for (const FormCase& c : kForms) {
        SCOPED_TRACE(c.text);
        // Tree, mappings and fault are new for each row, so what is found after a refusal comes
        // from that row's text.
        ConfigTree tree;
        ConfigTree::Write(tree.UserFile(), c.text);
        std::vector<tolv::PortMapping> mappings;
        tolv::PortsFault fault;
        tolv::Status status = tolv::ReadPortsFile(tree.UserFile(), &mappings, &fault);
        EXPECT_EQ(status.reason, c.reason) << tolv::Describe(status);
        if (c.reason != Reason::Ok) {
            EXPECT_EQ(fault.origin, tree.UserFile() + c.origin);
            EXPECT_EQ(fault.text, c.quoted);
            EXPECT_TRUE(mappings.empty());
        }
    }
}

TEST(PortsFile, EachLineMapsItsName) {
    ConfigTree tree;
    ConfigTree::Write(tree.UserFile(),
                      "# hall 3\n"
                      "COM3: socket://ds-hall3:4001\n"
                      "\n"
                      "COM12: modbus-tcp://[2001:db8::12]   # the gateway\n"
                      "COM4: /dev/serial/by-id/usb-FTDI-if00\n");
    std::vector<tolv::PortMapping> mappings;
    tolv::PortsFault fault;
    ASSERT_TRUE(tolv::ReadPortsFile(tree.UserFile(), &mappings, &fault).ok());
    // Fatal, because the indexes below would run past the end of a shorter vector.
    ASSERT_EQ(mappings.size(), 3u);
    EXPECT_EQ(mappings[0].number, 3);
    EXPECT_EQ(mappings[0].target.kind, LineKind::RawTcp);
    EXPECT_EQ(mappings[0].target.host, "ds-hall3");
    EXPECT_EQ(mappings[0].target.port, 4001);
    EXPECT_EQ(mappings[0].target.origin, tree.UserFile() + ":2");
    EXPECT_EQ(mappings[1].number, 12);
    EXPECT_EQ(mappings[1].target.kind, LineKind::ModbusTcp);
    // The brackets only keep the address apart from a port in the written form; the host is stored
    // without them.
    EXPECT_EQ(mappings[1].target.host, "2001:db8::12");
    EXPECT_EQ(mappings[1].target.port, 502);
    // The line is the target as written, brackets included, but without the COM name, the blanks
    // and the trailing comment.
    EXPECT_EQ(mappings[1].line, "modbus-tcp://[2001:db8::12]");
    EXPECT_EQ(mappings[2].target.kind, LineKind::Local);
    EXPECT_EQ(mappings[2].target.device, "/dev/serial/by-id/usb-FTDI-if00");
    EXPECT_EQ(mappings[2].target.origin, tree.UserFile() + ":5");
}

// Both reads must succeed with nothing mapped: a user without a ports file is the ordinary case,
// not an error.
TEST(PortsFile, AMissingFileOrDirectoryIsNoMapping) {
    ConfigTree tree;
    std::vector<tolv::PortMapping> mappings;
    tolv::PortsFault fault;
    EXPECT_TRUE(tolv::ReadPortsFile(tree.UserFile(), &mappings, &fault).ok());
    // Now the path fails in another way: a component of it is not a directory (ENOTDIR), where
    // before it did not exist (ENOENT).
    ConfigTree::Write(tree.root() + "/config/tolvsdk", "");  // a file where a directory would be
    EXPECT_TRUE(tolv::ReadPortsFile(tree.UserFile(), &mappings, &fault).ok());
    EXPECT_TRUE(mappings.empty());
}

// Who may have written the file: the file or a directory above it
// writable by others refuses it, naming which; a sticky directory (as
// /tmp, where the tree itself lives) does not.
TEST(PortsFile, OneThatOthersMayWriteIsRefused) {
    const struct {
        const char* path;  // under the tree's root, whose mode is set
        mode_t mode;
        Reason reason;
    } cases[] = {
        {"/config/tolvsdk/ports", 0646, Reason::PortsFileWritable},
        {"/config/tolvsdk/ports", 0664, Reason::PortsFileWritable},
        {"/config/tolvsdk/ports", 0600, Reason::Ok},
        {"/config/tolvsdk/ports", 0444, Reason::Ok},
        {"/config/tolvsdk", 0777, Reason::PortsFileWritable},
        {"/config/tolvsdk", 0775, Reason::PortsFileWritable},
        {"/config", 0757, Reason::PortsFileWritable},
        {"/config/tolvsdk", 01777, Reason::Ok},
        {"", 0777, Reason::PortsFileWritable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ConfigTree tree;
        ConfigTree::Write(tree.UserFile(), "COM3: socket://ds-hall3:4001\n");
        const std::string changed = tree.root() + c.path;
        // The mode is set with chmod once the file exists, since the umask would take bits away
        // from a mode given at creation, and the rows need exactly the bits they name.
        ASSERT_EQ(chmod(changed.c_str(), c.mode), 0);
        std::vector<tolv::PortMapping> mappings;
        tolv::PortsFault fault;
        tolv::Status status = tolv::ReadPortsFile(tree.UserFile(), &mappings, &fault);
        EXPECT_EQ(status.reason, c.reason) << tolv::Describe(status);
        if (c.reason == Reason::Ok) {
            EXPECT_EQ(mappings.size(), 1u);
            continue;
        }
        // The origin has no line number here, because the refusal concerns the file as a whole;
        // the text tells which path is at fault, which may be a directory above the file.
        EXPECT_EQ(fault.origin, tree.UserFile());
        EXPECT_EQ(fault.text, changed);
        EXPECT_TRUE(mappings.empty());
        // Takes the write permission of group and others away again before the tree goes out of
        // scope; accepted rows have already left through the continue.
        chmod(changed.c_str(), 0700);
    }
}

// A symbolic link is followed, and the directories checked are the
// target's.
TEST(PortsFile, ALinkIsJudgedByWhereItLeads) {
    ConfigTree tree;
    // This directory lies beside /config, not on the link's own path, so its mode can matter only
    // if the link is resolved first.
    const std::string shared = tree.root() + "/shared";
    ConfigTree::Write(shared + "/ports", "COM3: socket://ds-hall3:4001\n");
    // create_symlink does not make the directories above the link, so they have to exist before
    // it.
    std::filesystem::create_directories(tree.root() + "/config/tolvsdk");
    std::filesystem::create_symlink(shared + "/ports", tree.UserFile());
    std::vector<tolv::PortMapping> mappings;
    tolv::PortsFault fault;
    EXPECT_TRUE(tolv::ReadPortsFile(tree.UserFile(), &mappings, &fault).ok());
    EXPECT_EQ(mappings.size(), 1u);
    // Only the target's directory changes between the two reads; the link, the file and
    // /config/tolvsdk stay as they were, so the second verdict can come only from there.
    chmod(shared.c_str(), 0777);
    tolv::Status status = tolv::ReadPortsFile(tree.UserFile(), &mappings, &fault);
    EXPECT_EQ(status.reason, Reason::PortsFileWritable);
    EXPECT_EQ(fault.text, shared);
}

// The same path is in turn a FIFO, a directory and an oversized file; each has to be removed
// before the next can take its name.
TEST(PortsFile, OnlyARegularFileOfBoundedSizeIsRead) {
    ConfigTree tree;
    std::filesystem::create_directories(tree.root() + "/config/tolvsdk");
    ASSERT_EQ(mkfifo(tree.UserFile().c_str(), 0600), 0);  // opening it must not wait for a writer
    std::vector<tolv::PortMapping> mappings;
    tolv::PortsFault fault;
    EXPECT_EQ(tolv::ReadPortsFile(tree.UserFile(), &mappings, &fault).reason, Reason::PortsFileNotRegular);
    unlink(tree.UserFile().c_str());
    // Makes a directory named ports, at the place of the file itself.
    std::filesystem::create_directories(tree.UserFile());
    EXPECT_EQ(tolv::ReadPortsFile(tree.UserFile(), &mappings, &fault).reason, Reason::PortsFileNotRegular);
    std::filesystem::remove(tree.UserFile());

    // 100 * 1024 = 102400 characters of one comment line: the form allows a comment, so the size
    // is the only ground for refusing it.
    ConfigTree::Write(tree.UserFile(), std::string(100 * 1024, '#'));
    tolv::Status status = tolv::ReadPortsFile(tree.UserFile(), &mappings, &fault);
    EXPECT_EQ(status.reason, Reason::PortsFileUnreadable);
    // The size limit is reported as an errno value beside the reason, as a failed system call
    // would be.
    EXPECT_EQ(status.error, EFBIG);
}

// Another user's file: only root can make one here.
TEST(PortsFile, OneOwnedByAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    ConfigTree tree;
    ConfigTree::Write(tree.UserFile(), "COM3: socket://ds-hall3:4001\n");
    // The test runs as root here, so user 1 is neither root nor the user who reads the file.
    ASSERT_EQ(chown(tree.UserFile().c_str(), 1, 1), 0);
    std::vector<tolv::PortMapping> mappings;
    tolv::PortsFault fault;
    EXPECT_EQ(tolv::ReadPortsFile(tree.UserFile(), &mappings, &fault).reason, Reason::PortsFileOwner);
    EXPECT_EQ(fault.text, tree.UserFile());
    // The file goes back to root before its directory is given away, so that the second refusal
    // can only be about the directory.
    ASSERT_EQ(chown(tree.UserFile().c_str(), 0, 0), 0);
    ASSERT_EQ(chown((tree.root() + "/config/tolvsdk").c_str(), 1, 1), 0);
    EXPECT_EQ(tolv::ReadPortsFile(tree.UserFile(), &mappings, &fault).reason, Reason::PortsFileOwner);
    EXPECT_EQ(fault.text, tree.root() + "/config/tolvsdk");
}

// Where a COM name's mapping comes from: the environment over the user's
// file, the user's over the system's, the standard port without any.
TEST(PortMap, TheFirstPlaceThatMapsANameWins) {
    ConfigTree tree;
    ConfigTree::Write(tree.UserFile(), "COM3: socket://user-3:4001\nCOM4: socket://user-4:4001\n");
    ConfigTree::Write(tree.SystemFile(),
                      "COM3: socket://system-3:4001\nCOM4: socket://system-4:4001\n"
                      "COM5: socket://system-5:4001\n");
    setenv("TOLV_COM3", "socket://env-3:4001", 1);
    const struct {
        int number;
        const char* host;  // "" for the standard port
        std::string origin;
    } cases[] = {
        {3, "env-3", "TOLV_COM3"},
        {4, "user-4", tree.UserFile() + ":2"},
        {5, "system-5", tree.SystemFile() + ":3"},
        {6, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        tolv::LineTarget target;
        std::string line;
        ASSERT_TRUE(tolv::MapComName(c.number, &target, &line).ok());
        // The origin is the variable's name for the environment, path and line for a file, and
        // empty for the standard port.
        EXPECT_EQ(target.origin, c.origin);
        if (c.host[0] != '\0') {
            EXPECT_EQ(target.host, c.host);
        } else {
            EXPECT_EQ(target.kind, LineKind::Local);
            // COM names count from 1 and the ttyS devices from 0, so COM6 is /dev/ttyS5.
            EXPECT_EQ(target.device, "/dev/ttyS5");
        }
    }

    std::vector<tolv::MapEntry> entries;
    std::string origin, line;
    ASSERT_TRUE(tolv::ListPortMap(&entries, &origin, &line).ok());
    // One entry for each mapped name, not for each line: the variable and the two files hold six
    // mappings of three names. COM6 has only its standard port and is not listed.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].line, "socket://env-3:4001");
    EXPECT_EQ(entries[0].origin, "TOLV_COM3");
    EXPECT_EQ(entries[1].line, "socket://user-4:4001");
    EXPECT_EQ(entries[2].origin, tree.SystemFile() + ":3");
}

// Without XDG_CONFIG_HOME (or with a relative one, which the XDG rules
// ignore) the user's file is ~/.config/tolvsdk/ports.
TEST(PortMap, TheUserFileUnderHomeWithoutXdgConfigHome) {
    ConfigTree tree;
    const char* home = std::getenv("HOME");
    // Copied, because the setenv below may make the pointer from getenv invalid; after that the
    // pointer only tells whether HOME was set.
    const std::string savedHome = home != nullptr ? home : "";
    setenv("HOME", tree.root().c_str(), 1);
    ConfigTree::Write(tree.root() + "/.config/tolvsdk/ports", "COM3: socket://home-3:4001\n");
    // Unset, empty and relative, which must all lead to the file under HOME. The cast gives the
    // list one element type; a bare nullptr beside string literals would not compile in a
    // range-for.
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "config"}) {
        if (xdg == nullptr)
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", xdg, 1);
        tolv::LineTarget target;
        std::string line;
        ASSERT_TRUE(tolv::MapComName(3, &target, &line).ok());
        EXPECT_EQ(target.host, "home-3");
    }
    if (home != nullptr) setenv("HOME", savedHome.c_str(), 1);
}

// A refused file refuses every lookup that reaches it, even of a name the
// file below it maps; a lookup that the environment answers reads no
// file.
TEST(PortMap, ARefusedFileStopsTheLookupsThatReachIt) {
    ConfigTree tree;
    ConfigTree::Write(tree.UserFile(), "COM3: socket://user-3:4001\nCOM4 /dev/ttyUSB4\n");
    ConfigTree::Write(tree.SystemFile(), "COM5: socket://system-5:4001\n");
    tolv::LineTarget target;
    std::string line;
    tolv::Status status = tolv::MapComName(5, &target, &line);
    EXPECT_EQ(status.reason, Reason::BadPortsLine);
    // On a refusal, target.origin and line carry the place and the text of the fault instead of a
    // mapping.
    EXPECT_EQ(target.origin, tree.UserFile() + ":2");
    EXPECT_EQ(line, "COM4 /dev/ttyUSB4");
    std::vector<tolv::MapEntry> entries;
    std::string origin;
    // Listing has to read the files whatever the environment holds, so it meets the same bad line.
    EXPECT_EQ(tolv::ListPortMap(&entries, &origin, &line).reason, Reason::BadPortsLine);

    // The bad file is still in place; only the variable is new, so success shows that the user's
    // file was not consulted.
    setenv("TOLV_COM5", "/dev/ttyUSB5", 1);
    status = tolv::MapComName(5, &target, &line);
    unsetenv("TOLV_COM5");
    EXPECT_TRUE(status.ok()) << tolv::Describe(status);
    EXPECT_EQ(target.device, "/dev/ttyUSB5");
}

// The operator's reason names the file and line, or the file or directory
// at fault, and says what to write or do.
TEST(PortMap, TheReasonsNameTheFileAndTheLine) {
    ConfigTree tree;
    const std::string file = tree.UserFile();
    const std::string directory = tree.root() + "/config/tolvsdk";
    const struct {
        const char* text;
        const char* chmodPath;  // under the root; nullptr for none
        mode_t mode;
        std::string reason;
    } cases[] = {
        {"COM3: socket://a:1\n\nCOM3 socket://b:1\n", nullptr, 0,
         file + ":3: bad line \"COM3 socket://b:1\": write COMn: TARGET, one a line (COM3: "
                "socket://plc-3:4001)"},
        {"COM3: socket://a:1\nCOM3: socket://b:1\n", nullptr, 0,
         file + ":2: COM3: is mapped a second time in this file"},
        {"COM3: socket://a_1:1\n", nullptr, 0,
         file +
             ":1: bad host in \"socket://a_1:1\": write a host name, an IPv4 address or an IPv6 address in "
             "brackets ([::1])"},
        {"COM3: socket://a:1\n", "/config/tolvsdk/ports", 0666,
         file + ": refused: others may write it (chmod go-w " + file + ")"},
        {"COM3: socket://a:1\n", "/config/tolvsdk", 0777,
         file + ": refused: others may write " + directory + " (chmod go-w " + directory + ")"},
    };
    // All rows share one tree: each Write replaces the text of the row before, and each changed
    // mode is set back at the end of the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigTree::Write(file, c.text);
        if (c.chmodPath != nullptr) chmod((tree.root() + c.chmodPath).c_str(), c.mode);
        tolv::Connection connection;
        tolv::Status status = tolv::ParseConnection("COM3:,9600", &connection);
        ASSERT_FALSE(status.ok());
        // The place is filled from a connection that failed to parse, so ParseConnection has to
        // set port, line and target.origin on failure too; the reason is built from them.
        tolv::Place place;
        place.connection = "COM3:,9600";
        place.port = connection.port;
        place.line = connection.line;
        place.origin = connection.target.origin;
        EXPECT_EQ(tolv::OperatorReason(place, status), c.reason);
        // Without this the file left at 0666 by the fourth row would still be writable in the
        // fifth, which expects the directory to be named.
        if (c.chmodPath != nullptr) chmod((tree.root() + c.chmodPath).c_str(), 0755);
    }
}

}  // namespace
