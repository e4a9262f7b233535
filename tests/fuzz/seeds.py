#!/usr/bin/env python3
"""Writes the binary seeds of the fuzzers whose input is not text:
corpus/sim_requests/, library_replies/, receiver/, owed_replies/ and
connection/.  Run from anywhere;
the seeds are committed, so this only needs running when a format changes."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame(*pdu):
    body = bytes(pdu)
    return body + struct.pack('<H', crc16(body))


def write(directory, name, data):
    path = os.path.join(HERE, 'corpus', directory)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), 'wb') as f:
        f.write(data)


# ---- sim_requests: header (unit-1, channels-1, inputs LE), then records ----
def sim_header(unit=1, channels=16, inputs=0xA5C3):
    return bytes([unit - 1, channels - 1]) + struct.pack('<I', inputs)


def arrive(data):
    return bytes([0, len(data)]) + data


SILENCE = bytes([1])


def command(text):
    return bytes([2, len(text)]) + text.encode()


def fault(index, value=0):
    return bytes([3, index, value])


def read(unit, block, count):
    return frame(unit, 0x02, block >> 8, block & 0xFF, count >> 8, count & 0xFF)


CLEAR1 = frame(1, 0x05, 0x01, 0x00, 0xFF, 0x00)

write('sim_requests', 'read-three-sets',
      sim_header() + arrive(read(1, 0x000, 16)) + SILENCE + arrive(read(1, 0x100, 16)) + SILENCE +
      arrive(read(1, 0x200, 16)) + SILENCE)
write('sim_requests', 'inputs-then-clear',
      sim_header(channels=8, inputs=0xF0) + command('inputs 0x3c') + arrive(read(1, 0x100, 8)) + SILENCE +
      arrive(CLEAR1) + SILENCE + arrive(read(1, 0x200, 8)) + SILENCE)
write('sim_requests', 'broadcast-clear-and-other-unit',
      sim_header(unit=5, channels=32) + command('inputs 0') + arrive(frame(0, 0x05, 0x01, 0x00, 0xFF, 0x00)) +
      SILENCE + arrive(read(9, 0, 32)) + SILENCE + arrive(read(5, 0x200, 32)) + SILENCE)
write('sim_requests', 'exceptions',
      sim_header(channels=4) + arrive(read(1, 0x000, 5)) + SILENCE + arrive(read(1, 0x300, 1)) + SILENCE +
      arrive(frame(1, 0x03, 0, 0, 0, 1)) + SILENCE + arrive(frame(1, 0x05, 0x01, 0x00, 0x12, 0x34)) + SILENCE +
      arrive(frame(1, 0x2B, 0x0E, 0x01, 0x00)) + SILENCE)
write('sim_requests', 'split-and-bad-crc',
      sim_header() + arrive(read(1, 0, 16)[:3]) + arrive(read(1, 0, 16)[3:]) + SILENCE +
      arrive(read(1, 0, 16)[:5]) + SILENCE + arrive(read(1, 0, 16)[:-1] + b'\x00') + SILENCE +
      arrive(read(1, 0, 16) + read(1, 0x100, 16)) + SILENCE)
write('sim_requests', 'faults',
      sim_header() + fault(2) + arrive(read(1, 0, 16)) + SILENCE + fault(3, 4) + arrive(CLEAR1) + SILENCE +
      fault(8) + arrive(CLEAR1) + SILENCE + fault(6) + arrive(read(1, 0, 16)) + SILENCE + command('state') +
      command('fault none') + command('inputs zz'))
# other-unit-first, noise-first:0, noise:50, late-then-silent, busy:2, garble:7
write('sim_requests', 'hostile-faults',
      sim_header() + fault(9, 5) + arrive(read(1, 0, 16)) + SILENCE + fault(10, 0) + arrive(read(1, 0x100, 16)) +
      SILENCE + fault(11, 50) + arrive(read(1, 0, 16)) + SILENCE + arrive(read(1, 0, 16)) + SILENCE +
      fault(14, 30) + arrive(read(1, 0, 16)) + SILENCE + arrive(CLEAR1) + SILENCE + fault(15, 2) +
      arrive(read(1, 0, 16)) + SILENCE + arrive(read(1, 0, 16)) + SILENCE + arrive(read(1, 0, 16)) + SILENCE +
      fault(16, 7) + arrive(read(1, 0, 16)) + SILENCE + arrive(CLEAR1) + SILENCE + arrive(read(1, 0x200, 16)) +
      SILENCE + command('fault garble:9'))


# ---- library_replies: operation, channels-1, unit-1, first length, replies ----
def replies(operation, channels, unit, first, retry=b''):
    return bytes([operation, channels - 1, unit - 1, len(first)]) + first + retry


def inputs_reply(unit, channels, value):
    count = (channels + 7) // 8
    return frame(unit, 0x02, count, *value.to_bytes(count, 'little'))


ECHO = frame(1, 0x05, 0x01, 0x00, 0xFF, 0x00)
write('library_replies', 'read-16', replies(0, 16, 1, inputs_reply(1, 16, 0xA5C3)))
write('library_replies', 'high-latch-32', replies(1, 32, 7, inputs_reply(7, 32, 0x80000001)))
write('library_replies', 'low-latch-1', replies(2, 1, 247, inputs_reply(247, 1, 1)))
write('library_replies', 'clear-echo', replies(3, 16, 1, ECHO))
write('library_replies', 'exception', replies(0, 16, 1, frame(1, 0x82, 0x02)))
write('library_replies', 'bad-crc-then-good',
      replies(0, 8, 1, inputs_reply(1, 8, 0x3C)[:-1] + b'\x00', inputs_reply(1, 8, 0x3C)))
write('library_replies', 'wrong-unit', replies(1, 16, 1, inputs_reply(2, 16, 0x1234)))
write('library_replies', 'junk-after', replies(2, 16, 1, inputs_reply(1, 16, 0x00FF) + b'\x00\x55\xaa'))
write('library_replies', 'bad-echo', replies(3, 16, 1, frame(1, 0x05, 0x01, 0x00, 0x00, 0x00), ECHO))
write('library_replies', 'count-mismatch', replies(0, 16, 1, frame(1, 0x02, 1, 0xFF)))


# ---- receiver: operation, channels-1, unit-1, line, busy ago, split, then
# ---- pairs of a gap code and a byte ----
def gap_code(us):
    """The gap code nearest below `us` microseconds."""
    if us < 1280:
        return us // 10
    if us < 12800:
        return 128 + us // 200
    return min(255, 192 + us // 20000)


def timed(first_us, data, between_us=500):
    out = b''
    for i, b in enumerate(data):
        out += bytes([gap_code(first_us if i == 0 else between_us), b])
    return out


def line(baud_index=1, echo_declared=False, echoes=False, owed=0):
    return (1 if echo_declared else 0) | (2 if echoes else 0) | (baud_index << 2) | (owed << 5)


def receiver(operation, channels, unit, line_flags, timeline, busy_ago=255, split=1):
    return bytes([operation, channels - 1, unit - 1, line_flags, busy_ago, split]) + timeline


def read_request(unit, block, channels):
    return frame(unit, 0x02, block >> 8, block & 0xFF, 0, channels)


READ16 = inputs_reply(1, 16, 0xA5C3)
write('receiver', 'answer', receiver(0, 16, 1, line(), timed(5000, READ16)))
write('receiver', 'answer-byte-by-byte', receiver(0, 16, 1, line(), timed(5000, READ16), split=0))
write('receiver', 'answer-cut-by-a-pause', receiver(0, 16, 1, line(5), timed(3000, READ16[:3]) + timed(4000, READ16[3:])))
write('receiver', 'late-in-the-retry-window', receiver(1, 16, 1, line(), timed(300000, READ16)))
write('receiver', 'echo-then-answer', receiver(2, 16, 1, line(),
                                                timed(100, read_request(1, 0x200, 16)) + timed(4000, READ16)))
write('receiver', 'clear-echo-then-reply', receiver(3, 16, 1, line(echoes=True), timed(100, ECHO) + timed(4000, ECHO)))
write('receiver', 'clear-declared-echo', receiver(3, 16, 1, line(echo_declared=True), timed(100, ECHO) + timed(4000, ECHO)))
write('receiver', 'busy-then-answer', receiver(0, 16, 1, line(),
                                               timed(3000, frame(1, 0x82, 0x06)) + timed(30000, READ16)))
write('receiver', 'exception', receiver(0, 16, 1, line(), timed(3000, frame(1, 0x82, 0x02))))
write('receiver', 'owed-reply-first', receiver(0, 16, 1, line(owed=1), timed(10000, READ16) + timed(30000, READ16),
                                               busy_ago=50))
write('receiver', 'noise-other-unit-answer', receiver(0, 16, 1, line(),
                                                      timed(2000, b'\x00\x55\xaa' + inputs_reply(2, 16, 0x1234) + READ16)))
write('receiver', 'flood', receiver(0, 16, 1, line(7), timed(1000, bytes(range(256)) * 2, between_us=20)))


# ---- owed_replies: pairs of an event and its argument ----
def events(*pairs):
    return bytes(b for pair in pairs for b in pair)


SEND, REPLY, GIVE_UP, EXPIRE, WAIT, REOPEN, BYTE = range(7)
write('owed_replies', 'silent-module', events((SEND, 0), (WAIT, 31), (SEND, 0), (WAIT, 31), (GIVE_UP, 0),
                                              (WAIT, 50), (EXPIRE, 0), (WAIT, 60), (EXPIRE, 0)))
write('owed_replies', 'late-reply-pays', events((SEND, 0), (WAIT, 31), (SEND, 0), (WAIT, 5), (REPLY, 0),
                                                (GIVE_UP, 0), (WAIT, 40), (REPLY, 0), (BYTE, 0), (EXPIRE, 0)))
write('owed_replies', 'reopened', events((SEND, 0), (GIVE_UP, 0), (REOPEN, 0), (WAIT, 20), (REPLY, 0),
                                         (SEND | 8, 0), (GIVE_UP | 8, 0), (REOPEN | 8, 0), (EXPIRE, 0)))
write('owed_replies', 'busy-asked-again', events((SEND, 0), (WAIT, 1), (REPLY, 0), (WAIT, 3), (SEND, 0),
                                                 (WAIT, 2), (REPLY, 0), (REPLY, 0), (GIVE_UP, 0)))


# ---- connection: environment byte, TOLV_COMn's value, the string, and
# after a NUL the user's ports file ----
def connection(text, mapped=None):
    if mapped is None:
        return b'\x00' + text
    return bytes([(len(mapped) << 1) | 1]) + mapped + text


for name, text in [('com1', b'COM1:,9600'), ('com99', b'COM99:,115200'), ('com0', b'COM0:,9600'),
                   ('com07', b'COM07:,9600'), ('com-huge', b'COM99999999999:,9600'), ('tty', b'ttyUSB0,19200'),
                   ('pts', b'pts/3,4000000'), ('dotdot', b'pts/../ttyS0,9600'), ('abs', b'/dev/ttyS0,9600'),
                   ('nul', b'ttyS0\x00,9600'), ('no-comma', b'ttyS0'), ('bad-baud', b'ttyS0,9601'),
                   ('zeros', b'ttyS0,000009600'), ('long', b'a' * 300 + b',9600')]:
    write('connection', name, connection(text))
write('connection', 'mapped', connection(b'COM3:,9600', b'/dev/serial/by-id/usb-module'))
write('connection', 'mapped-relative', connection(b'COM3:,9600', b'ttyUSB0'))
for name, text in [('socket', b'socket://ds-hall3:4001,9600'), ('rfc2217', b'rfc2217://10.0.0.7:2217,19200'),
                   ('modbus-tcp', b'modbus-tcp://gw.plant.example,9600'),
                   ('modbus-tcp-port', b'modbus-tcp://[2001:db8::7]:1502,9600'),
                   ('v6-unbracketed', b'socket://::1:4001,9600'), ('port-zero', b'socket://plc:0,9600'),
                   ('port-big', b'socket://plc:65536,9600'), ('no-port', b'rfc2217://plc,9600'),
                   ('bad-host', b'socket://plc_3:4001,9600'), ('scheme', b'tcp://plc:4001,9600'),
                   ('v6-open', b'socket://[::1:4001,9600'), ('numeric-tld', b'socket://1.2.3:4001,9600')]:
    write('connection', name, connection(text))
write('connection', 'mapped-url', connection(b'COM4:,9600', b'rfc2217://[::1]:7001'))
write('connection', 'mapped-bad-url', connection(b'COM4:,9600', b'socket://a_b:1'))
PORTS = (b'# hall 3\nCOM3: socket://ds-hall3:4001\n\nCOM4:\t/dev/ttyUSB4   # spare\r\n'
         b'COM12: modbus-tcp://[2001:db8::12]\n')
write('connection', 'file', connection(b'COM3:,9600\x00' + PORTS))
write('connection', 'file-shadowed', connection(b'COM3:,9600\x00' + PORTS, b'/dev/ttyUSB9'))
write('connection', 'file-unmapped', connection(b'COM5:,9600\x00' + PORTS))
write('connection', 'file-bad-line', connection(b'COM3:,9600\x00COM3: /dev/ttyUSB3\nCOM4 /dev/ttyUSB4\n'))
write('connection', 'file-twice', connection(b'COM3:,9600\x00COM3: /dev/ttyUSB3\nCOM3: /dev/ttyUSB4\n'))
write('connection', 'file-bad-target', connection(b'COM3:,9600\x00COM3: socket://ds:99999\n'))
