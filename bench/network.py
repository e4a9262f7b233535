#!/usr/bin/env python3
"""The network lines through ser2net: Read DI and Clear DI latch through
ser2net (raw TCP) against pymodbus's serial client over the same ser2net
(pyserial's socket://), and what RFC 2217's negotiation adds to an open
(against our own open of the raw line; pyserial's RFC 2217 client, which
pymodbus's serial client uses, is timed too where it opens ser2net's port
at all).  Modbus TCP, against libmodbus's TCP master, is orvane-net-bench's.

Each command is what the program does: Read DI opens the line, reads the
present inputs and both latches, and closes it; Clear DI latch opens,
writes the clear coil, and closes.  Ours is the I/O library called through
ctypes, in this process, as pymodbus is: the same interpreter's overhead
on both sides.  The masters take turns within each round, in an order
that alternates, and each round gives a pair; the pairs are judged by
orvane-net-bench --judge, by the rule of the serial exchange: ours no
slower, unless the 95 % interval of the per-round difference lies wholly
above zero.  Printed: min, median and max of each master, the medians'
ratio and the median difference with its interval, then
"goals: M of N met" and, when some were missed, "missed: ...".

usage: network.py --sim SIM --lib LIBTOLVSDK --judge ORVANE_NET_BENCH [--runs N]
  SIM is sim-launch (or dimodule-sim): its first line names the line.
Skipped (no goals) where ser2net or pymodbus is not installed.
"""
import argparse
import ctypes
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

TIMEOUT = 10.0
UNIT = 1
CHANNELS = 16
INPUTS = 0xA5C3
BAUD = 9600
REMOTE_MODULE_BIT = 0x1000
DI_LATCH_LOW, DI_LATCH_HIGH = 0, 1
PRESENT, HIGH, LOW, CLEAR_COIL = 0x000, 0x100, 0x200, 0x100

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    wanted = ":%04X" % port
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                for line in f.readlines()[1:]:
                    fields = line.split()
                    if fields[3] == "0A" and fields[1].endswith(wanted):
                        return True
        except OSError:
            pass
    return False


def await_listener(port):
    end = time.monotonic() + TIMEOUT
    while time.monotonic() < end:
        if listening(port):
            return True
        time.sleep(0.005)
    return False


class Sim:
    def __init__(self, program):
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.path = self.process.stdout.readline().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Ser2net:
    def __init__(self, device, mode):
        self.directory = tempfile.mkdtemp(prefix="bench-ser2net-")
        self.port = free_port()
        accepter = "telnet(rfc2217),tcp" if mode == "rfc2217" else "tcp"
        config = os.path.join(self.directory, "ser2net.yaml")
        with open(config, "w") as f:
            f.write("connection: &line\n  accepter: %s,127.0.0.1,%d\n  connector: serialdev,%s,%dn81,local\n"
                    % (accepter, self.port, device, BAUD))
        self.process = subprocess.Popen(["ser2net", "-n", "-u", "-c", config], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.url = "%s://127.0.0.1:%d" % ("rfc2217" if mode == "rfc2217" else "socket", self.port)
        if not await_listener(self.port):
            raise RuntimeError("ser2net does not listen")

    def stop(self):
        self.process.terminate()
        self.process.wait()
        shutil.rmtree(self.directory, ignore_errors=True)


class Ours:
    """The I/O library, as the program calls it."""

    def __init__(self, path):
        lib = ctypes.CDLL(path)
        lib.uart_Open.restype = ctypes.c_void_p
        lib.uart_Open.argtypes = [ctypes.c_char_p]
        lib.uart_Close.argtypes = [ctypes.c_void_p]
        lib.tolv_ReadDI.restype = ctypes.c_bool
        lib.tolv_ReadDI.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_uint32)]
        lib.tolv_ReadDILatch.restype = ctypes.c_bool
        lib.tolv_ReadDILatch.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                         ctypes.POINTER(ctypes.c_uint32)]
        lib.tolv_ClearDILatch.restype = ctypes.c_bool
        lib.tolv_ClearDILatch.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.tolv_GetLastReason.argtypes = [ctypes.c_char_p, ctypes.c_int]
        self.lib = lib

    def open(self, url):
        handle = self.lib.uart_Open(("%s,%d" % (url, BAUD)).encode())
        if handle is None or handle == ctypes.c_void_p(-1).value:
            reason = ctypes.create_string_buffer(256)
            self.lib.tolv_GetLastReason(reason, 256)
            raise RuntimeError("uart_Open: " + reason.value.decode())
        return handle

    def read_di(self, url):
        handle = self.open(url)
        value = ctypes.c_uint32()
        selector = UNIT | REMOTE_MODULE_BIT
        ok = (self.lib.tolv_ReadDI(handle, selector, CHANNELS, ctypes.byref(value)) and
              self.lib.tolv_ReadDILatch(handle, selector, CHANNELS, DI_LATCH_HIGH, ctypes.byref(value)) and
              self.lib.tolv_ReadDILatch(handle, selector, CHANNELS, DI_LATCH_LOW, ctypes.byref(value)))
        self.lib.uart_Close(handle)
        if not ok:
            raise RuntimeError("ours: Read DI failed")

    def clear(self, url):
        handle = self.open(url)
        ok = self.lib.tolv_ClearDILatch(handle, UNIT)
        self.lib.uart_Close(handle)
        if not ok:
            raise RuntimeError("ours: Clear DI latch failed")

    def open_only(self, url):
        self.lib.uart_Close(self.open(url))


class Pymodbus:
    """pymodbus's serial client over pyserial's URLs."""

    def __init__(self):
        from pymodbus.client import ModbusSerialClient
        self.serial = ModbusSerialClient

    def client(self, url):
        return self.serial(port=url, baudrate=BAUD, timeout=1)

    def read_di(self, url):
        client = self.client(url)
        if not client.connect():
            raise RuntimeError("pymodbus: cannot connect to " + url)
        for address in (PRESENT, HIGH, LOW):
            reply = client.read_discrete_inputs(address, CHANNELS, slave=UNIT)
            if reply.isError():
                raise RuntimeError("pymodbus: Read DI failed: %s" % reply)
        client.close()

    def clear(self, url):
        client = self.client(url)
        if not client.connect():
            raise RuntimeError("pymodbus: cannot connect to " + url)
        reply = client.write_coil(CLEAR_COIL, True, slave=UNIT)
        client.close()
        if reply.isError():
            raise RuntimeError("pymodbus: Clear DI latch failed: %s" % reply)

    def open_only(self, url):
        client = self.client(url)
        if not client.connect():
            raise RuntimeError("pymodbus: cannot connect to " + url)
        client.close()


def timed(action, url):
    start = time.perf_counter()
    action(url)
    return (time.perf_counter() - start) * 1000.0


def figures(ms):
    return "min %7.2f  median %7.2f  max %7.2f ms" % (min(ms), statistics.median(ms), max(ms))


def compare(name, ours_action, reference_action, url, runs, judge):
    pairs = []
    for i in range(runs):
        if i % 2 == 0:
            a, b = timed(ours_action, url), timed(reference_action, url)
        else:
            b, a = timed(reference_action, url), timed(ours_action, url)
        pairs.append("%.6f %.6f\n" % (a, b))
    verdict = subprocess.run([judge, "--judge", name, "--reference", "pymodbus"], input="".join(pairs),
                             stdout=subprocess.PIPE, text=True, check=False)
    sys.stdout.write(verdict.stdout)
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--lib", required=True)
    parser.add_argument("--judge", required=True)
    parser.add_argument("--runs", type=int, default=11)
    args = parser.parse_args()
    try:
        reference = Pymodbus()
    except ImportError:
        print("skipped: pymodbus is not installed (python3-pymodbus)")
        print("goals: 0 of 0 met")
        return
    if shutil.which("ser2net") is None and not os.path.exists("/usr/sbin/ser2net"):
        print("skipped: ser2net is not installed")
        print("goals: 0 of 0 met")
        return
    os.environ["PATH"] += os.pathsep + "/usr/sbin"
    ours = Ours(args.lib)
    started = []
    try:
        raw_sim = Sim(args.sim)
        started.append(raw_sim)
        raw = Ser2net(raw_sim.path, "raw")
        started.append(raw)
        compare("Read DI through ser2net (raw TCP)", ours.read_di, reference.read_di, raw.url, args.runs,
                args.judge)
        compare("Clear DI latch through ser2net (raw TCP)", ours.clear, reference.clear, raw.url, args.runs,
                args.judge)

        rfc_sim = Sim(args.sim)
        started.append(rfc_sim)
        rfc = Ser2net(rfc_sim.path, "rfc2217")
        started.append(rfc)
        opens = [timed(ours.open_only, rfc.url) for _ in range(args.runs)]
        raw_opens = [timed(ours.open_only, raw.url) for _ in range(args.runs)]
        print("An open and close over RFC 2217 (the negotiation)")
        print("  ours      %s" % figures(opens))
        print("  ours, raw %s" % figures(raw_opens))
        print("  what RFC 2217's negotiation adds to our open: %.2f ms (median)"
              % (statistics.median(opens) - statistics.median(raw_opens)))
        try:
            print("  pymodbus  %s" % figures([timed(reference.open_only, rfc.url) for _ in range(args.runs)]))
        except RuntimeError as failure:
            print("  pymodbus  cannot open it (%s): pyserial waits for an acknowledgement ser2net does not send"
                  % failure)
    finally:
        for thing in reversed(started):
            thing.stop()


if __name__ == "__main__":
    main()
