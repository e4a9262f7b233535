// TolvSdk.h - the controller's I/O library: the serial port and the remote
// digital-input (DI) modules on it.
//
// A command opens the port, reads or clears a module and closes the port
// again; no call spans two commands.  Failures show in the results below;
// tolv_GetLastReason says why, in words for the operator.
//
// A port belongs to one program: uart_Open opens only a serial line (a
// terminal device of the serial or pseudo-terminal kind, never a console
// or the program's own terminal) and refuses one that another program has
// open, locked (flock, TIOCEXCL) or named in a UUCP lock file
// (/var/lock/LCK..NAME, or the directory in TOLV_LOCK_DIR).  All of these
// checks are made by uart_Open itself, before anything is sent on the line.
// A pseudo-terminal is told apart by its devpts instance as well as its
// number, so a container's terminals never count as holders of ours.
// Without root, other users' processes cannot be looked into: the port then
// opens when every check that could be made passed, and the trace says what
// was not checked.
//
// The library starts no thread of its own; every call runs in the caller's
// thread.  The calls may come from several threads.  Calls on one handle
// take turns: a call waits for the one before it, within its own bound.
//
// A network line (below) has no local device, so none of these checks
// apply: the server decides who may use it, and one in use by another
// client is named so.  uart_Open connects only to the host and port it is
// given, within the same bound as the other calls; for rfc2217:// it sets
// the server's line to BAUD, 8N1, no flow control.  For socket:// BAUD is
// the far line's rate, for the reply window; for modbus-tcp:// the unit id
// is the module's address.  Over a network the reply is found by its
// content (unit, function, length and CRC, or the MBAP length and
// transaction id), never by silence.
//
// Every read and clear returns within 1.2 s, whatever the module does, and
// a value is only ever the module's answer to that very request.
//
// Port names: "COMn:" (n from 1 to 99) is the line its mapping names, or
// /dev/ttyS(n-1) without one; a URL names a network line:
//   socket://HOST:PORT        a serial device server, raw TCP
//   rfc2217://HOST:PORT       a serial device server, Telnet COM Port Control
//   modbus-tcp://HOST[:PORT]  a Modbus TCP gateway or module (port 502)
// with HOST a host name, an IPv4 address or an IPv6 address in brackets
// ("[::1]"); any other name is a device under /dev ("ttyUSB0").
// A COM name's mapping, an absolute device path or a URL, comes from the
// first of: TOLV_COMn; the user's ports file, $XDG_CONFIG_HOME/tolvsdk/ports
// (~/.config/tolvsdk/ports without XDG_CONFIG_HOME); the system's,
// /etc/tolvsdk/ports.  A ports file has one "COMn: TARGET" a line, '#'
// comments and blank lines; a missing file is no mapping.  A file with a
// malformed line, a COM name mapped twice, or that others may write (it or
// a directory above it: group or world write permission, an owner other
// than the user or root) is refused, and so is every open that reaches it,
// with a reason naming the file and line.  tolv_GetPortMap lists the map.
//
// Environment:
//   TOLV_COMn     the line of port "COMn:": an absolute device path or a URL.
//   XDG_CONFIG_HOME, HOME  where the user's ports file is.
//   TOLV_SYSTEM_PORTS  the system's ports file instead of /etc/tolvsdk/ports.
//   TOLV_ECHO     set at uart_Open to anything but "" or "0": the line
//                 echoes every request (a 2-wire RS-485 adapter that hears
//                 itself), so a clear takes only the module's reply after
//                 the echo.  Without it the library learns the echo from a
//                 read.
//   TOLV_TRACE    a regular file to append frames, opens and failures to.
//   TOLV_LOCK_DIR the directory of the UUCP lock files (/var/lock).
#ifndef TOLVSDK_H
#define TOLVSDK_H

// HANDLE, BOOL, DWORD: the Win32 types, beside this header.
#include "tolvsdk_types.h"

// Set in a module address to make it a module selector, as the reads take it.
#define REMOTE_MODULE_BIT 0x1000

// Latch kinds of tolv_ReadDILatch.
#define DI_LATCH_LOW 0
#define DI_LATCH_HIGH 1

// The longest turnaround tolv_SetReplyWait takes, in milliseconds.
#define TOLV_LONGEST_REPLY_WAIT 250

// What a handle's line carried since uart_Open, for tolv_GetLineStats.
// The caller sets `size` to sizeof(TOLV_LINE_STATS); the library fills
// that many bytes at most and sets `size` to the bytes it filled, so a
// caller built against a shorter record still works when fields are added
// at the end.
typedef struct TOLV_LINE_STATS {
    DWORD size;
    DWORD answered;     // reads and clears the module answered
    DWORD refused;      // reads and clears it answered with an exception
    DWORD failed;       // reads and clears that got no usable reply
    DWORD retried;      // of all these, the ones that sent their request again
    DWORD badCrc;       // frames of the unit asked that failed their CRC or were cut short
    DWORD otherUnits;   // good frames of other units
    DWORD noiseBytes;   // bytes that were no frame at all
    DWORD lateReplies;  // replies that came after their call had given up on them
    // Reply times in microseconds, from the request's last byte written to
    // the reply's last byte read, over the answers and refusals; 0 while
    // there was none.  The median is the lower one, within 1 %.
    DWORD replyMinMicros;
    DWORD replyMedianMicros;
    DWORD replyMaxMicros;
} TOLV_LINE_STATS;

#ifdef __cplusplus
extern "C" {
#endif

// uart_Open - opens a serial port.
//   connection: "PORT,BAUD", the port's name and its decimal baud rate, for
//               instance "COM1:,9600".
// Returns a handle that stays usable until uart_Close, or
// INVALID_HANDLE_VALUE when the port cannot be opened.
HANDLE uart_Open(const char* connection);

// uart_Close - releases a port opened by uart_Open.
//   port: the handle from uart_Open.  INVALID_HANDLE_VALUE, or any value
//         that is not an open handle, is accepted and does nothing.
// Returns TRUE when a port was closed.
BOOL uart_Close(HANDLE port);

// tolv_ReadDI - reads the present DI states of a module.
//   port:     the handle from uart_Open.
//   selector: the module's address with REMOTE_MODULE_BIT set.
//   channels: the module's number of DI channels.
//   value:    receives the states, one bit per channel.
// Returns true on success; on failure *value is left unchanged.
bool tolv_ReadDI(HANDLE port, int selector, int channels, DWORD* value);

// tolv_ReadDILatch - reads the latched DI states of a module.
//   port, selector, channels: as for tolv_ReadDI.
//   kind:  DI_LATCH_HIGH (1) for the inputs that went high since the last
//          clear, DI_LATCH_LOW (0) for those that went low.
//   value: receives the latched states, one bit per channel.
// Returns true on success; on failure *value is left unchanged.
bool tolv_ReadDILatch(HANDLE port, int selector, int channels, int kind, DWORD* value);

// tolv_ClearDILatch - clears both DI latches of a module.
//   port:    the handle from uart_Open; INVALID_HANDLE_VALUE is accepted
//            and does nothing.
//   address: the module's plain address, without REMOTE_MODULE_BIT.
// Returns true when the module confirmed the clear.
bool tolv_ClearDILatch(HANDLE port, int address);

// tolv_GetLastReason - why the calling thread's first failed call since its
//   latest uart_Open failed (that open's own failure included), in words
//   for the operator, UTF-8:
//     COM1: /dev/ttyUSB0: permission denied (is the user in group dialout?)
//     COM3: /dev/ttyS2: port busy (held by pid 812, mbpoll)
//     unit 5: no reply at 9600 baud
//   "" when no call failed since.  Kept per thread, as GetLastError is.
//   text:     receives the reason, NUL-terminated, cut to capacity - 1
//             bytes (never inside a character); may be null when
//             capacity is 0.
//   capacity: the size of text in bytes.
// Returns the length of the whole reason in bytes, without the NUL, even
// when it was cut.  The program's process entry hands it to the dialog's
// status line, so that the window systems show the reason without
// knowing the library.
int tolv_GetLastReason(char* text, int capacity);

// tolv_ForgetLastReason - forgets the calling thread's reason, as
//   uart_Open does, so that the next failed call's reason is kept: a
//   program that reads one port again and again (a watch) asks for each
//   round's own reason.  Touches no port and cannot fail.
void tolv_ForgetLastReason(void);

// tolv_GetLineStats - what the port's line carried since uart_Open.
//   port:  the handle from uart_Open.
//   stats: receives the counts; stats->size must be set (see
//          TOLV_LINE_STATS) and at least 8.
//   Sends nothing; waits for the port's turn like the reads.
// Returns true when *stats was filled; false for a bad handle, a null
// stats or a size below 8.
bool tolv_GetLineStats(HANDLE port, TOLV_LINE_STATS* stats);

// tolv_SetReplyWait - makes the port's requests wait only as long as a
//   reply at its baud rate can take, for a search of a line: from the
//   request's last byte written, the request's characters, one frame
//   silence, the longest reply's characters (32 channels) and
//   `milliseconds` for the module's turnaround.  Each request then goes
//   out once, without a retry, and the line owes no reply past that
//   window.  Sends nothing.
//   port:         the handle from uart_Open.
//   milliseconds: 1 to TOLV_LONGEST_REPLY_WAIT for that window, 0 for
//                 the default window (250 ms, one retry).
// Returns true when the window was set; false for a bad handle or a wait
// out of range.
bool tolv_SetReplyWait(HANDLE port, int milliseconds);

// tolv_ProbeDIChannels - finds a module's channel count by asking it.
//   port:     the handle from uart_Open.
//   selector: the module's address with REMOTE_MODULE_BIT set.
//   channels: receives the largest count of present inputs (1 to 32)
//             that the module lets one read from address 0 take.
//   Sends only reads of the present inputs: 32 first, then a bisection
//   (at most six reads in all), taking exception 2 or 3 as "more inputs
//   than the module has".  Returns within 1.2 s like one read.
// Returns true on success; on failure *channels is left unchanged.
bool tolv_ProbeDIChannels(HANDLE port, int selector, int* channels);

// tolv_GetPortMap - the COM names mapped to lines, and where each mapping
//   comes from: one line per mapped name, in the order of n, the name, the
//   line and the origin separated by tabs, UTF-8 as the sources wrote it:
//     COM3:<TAB>socket://ds-hall3:4001<TAB>TOLV_COM3
//     COM4:<TAB>/dev/ttyUSB1<TAB>/home/op/.config/tolvsdk/ports:2
//   A name mapped in several places is listed once, from the place that
//   wins; names without a mapping (COMn: is /dev/ttyS(n-1)) are not listed.
//   Reads the environment and at most two small files, and returns
//   at once; starts no thread.  Forgets the calling thread's last reason
//   as uart_Open does.
//   text:     receives the map, NUL-terminated, cut after the last whole
//             line that fits in capacity - 1 bytes; may be null when
//             capacity is 0.
//   capacity: the size of text in bytes.
// Returns the length of the whole map in bytes, without the NUL, even when
// it was cut (0 for no mapping); -1 when a ports file is refused, and
// tolv_GetLastReason then says why.
int tolv_GetPortMap(char* text, int capacity);

#ifdef __cplusplus
}
#endif

#endif  // TOLVSDK_H
