#!/usr/bin/env python3
"""scripts/check-layers on a small tree of its own: one include (or one
CMake line) per case, and whether the check lets it pass.

    check_layers_test.py --script PATH
"""
import argparse
import os
import subprocess
import sys
import tempfile

# The headers the cases include, one of each kind.
SKELETON = [
    "IO/Remote/Orvane/resource.h",
    "platform/afx/include/afxwin.h",
    "platform/core/include/windows.h",
    "platform/core/include/wintypes.h",
    "platform/core/include/winuser.h",
    "platform/core/include/core/backend.h",
    "platform/core/src/byte_reader.h",
    "platform/core/backends/terminal/session.h",
    "platform/core/backends/terminal/terminal_backend.h",
    "platform/core/backends/x11/window_description.h",
    "platform/tolvsdk/include/TolvSdk.h",
    "platform/tolvsdk/include/tolvsdk_types.h",
    "platform/tolvsdk/reasons.h",
    "support/include/tolvsdk/module_map.h",
    "support/include/tolvsdk/module_fixture.h",
    "tools/dimodule-sim/line.h",
    "cli/dimodule/readings.h",
]

AFX = "platform/afx/src/wnd.cpp"
ENTRY = "platform/entry/src/start.cpp"
CORE = "platform/core/src/dialog.cpp"
TERMINAL = "platform/core/backends/terminal/widgets.cpp"
IOLIB = "platform/tolvsdk/port.cpp"
IOHEADER = "platform/tolvsdk/include/TolvSdk.h"
PROGRAM = "IO/Remote/Orvane/OrvaneDlg.cpp"
TOOL = "tools/dimodule-sim/main.cpp"
SUPPORT = "support/include/tolvsdk/hex_bytes.h"
CLI = "cli/dimodule/watch.cpp"

# (file, its line, passes)
CASES = [
    (PROGRAM, "#include <afxwin.h>", True),
    (PROGRAM, "#include <TolvSdk.h>", True),
    (PROGRAM, '#include "resource.h"', True),
    (PROGRAM, "#include <windows.h>", True),
    (PROGRAM, '#include "reasons.h"', False),
    (AFX, "#include <windows.h>", True),
    (AFX, '#include "resource.h"', False),
    (AFX, "#include <TolvSdk.h>", False),
    (ENTRY, "#include <afxwin.h>", True),
    (ENTRY, '#include "core/run.h"', True),
    (ENTRY, '#include "terminal_backend.h"', True),
    (ENTRY, "#include <TolvSdk.h>", True),
    (ENTRY, '#include "resource.h"', False),
    (ENTRY, '#include "reasons.h"', False),
    (ENTRY, '#include "byte_reader.h"', False),
    (AFX, '#include "terminal_backend.h"', False),
    (CORE, '#include "core/backend.h"', True),
    (CORE, '#include "byte_reader.h"', True),
    (CORE, "#include <afxwin.h>", False),
    (CORE, "#include <TolvSdk.h>", False),
    (CORE, '#include "resource.h"', False),
    (CORE, "#include <tolvsdk/module_map.h>", False),
    ("platform/core/include/core/text.h", '#include "afxwin.h"', False),
    (TERMINAL, '#include "core/backend.h"', True),
    (TERMINAL, '#include "session.h"', True),
    (TERMINAL, "#include <windows.h>", True),
    (TERMINAL, "#include <afxwin.h>", False),
    (TERMINAL, '#include "byte_reader.h"', False),
    (TERMINAL, '#include "resource.h"', False),
    (TERMINAL, "#include <TolvSdk.h>", False),
    # The core learns the I/O library's reasons from the process entry only.
    (CORE, 'auto get = dlsym(RTLD_DEFAULT, "tolv_GetLastReason");', False),
    ("platform/core/include/core/run.h", "// asks tolv_GetLastReason", False),
    (TERMINAL, "int n = tolv_GetLastReason(text, 512);", False),
    (CORE, "tolv::Status status;  // the library's own type, not a call", True),
    (ENTRY, "tolv_GetLastReason(text, capacity);", True),
    (IOLIB, '#include "reasons.h"', True),
    (IOLIB, "#include <tolvsdk/module_map.h>", True),
    (IOLIB, "#include <tolvsdk/module_fixture.h>", False),
    (IOHEADER, '#include "tolvsdk_types.h"', True),
    (IOHEADER, "#include <tolvsdk/module_map.h>", False),
    (PROGRAM, "#include <tolvsdk/module_map.h>", False),
    (TERMINAL, "#include <tolvsdk/module_map.h>", False),
    (AFX, "#include <tolvsdk/module_fixture.h>", False),
    (SUPPORT, "#include <tolvsdk/module_map.h>", True),
    (SUPPORT, "#include <cstdint>", True),
    (SUPPORT, "#include <TolvSdk.h>", False),
    (SUPPORT, "#include <wintypes.h>", False),
    (SUPPORT, '#include "line.h"', False),
    (IOLIB, "#include <modbus.h>", True),  # not in the tree: a system header
    (IOHEADER, "#include <windows.h>", True),
    (IOHEADER, "#include <wintypes.h>", True),
    (IOHEADER, "#include <winuser.h>", False),
    (IOLIB, '#include "core/backend.h"', False),
    (IOLIB, "#include <afxwin.h>", False),
    (IOLIB, '#include "resource.h"', False),
    (TOOL, '#include "line.h"', True),
    (TOOL, "#include <tolvsdk/module_map.h>", True),
    (TOOL, "#include <tolvsdk/module_fixture.h>", True),
    (TOOL, "#include <tolvsdk_types.h>", False),
    (TOOL, "#include <TolvSdk.h>", False),
    (TOOL, "#include <windows.h>", False),
    (TOOL, '#include "session.h"', False),
    (IOLIB, '#include "session.h"', False),
    (CORE, '#include "line.h"', False),
    (CORE, '#include "../../../tools/dimodule-sim/line.h"', False),
    ("platform/tolvsdk/CMakeLists.txt",
     "target_include_directories(tolvsdk PUBLIC include)", True),
    ("platform/tolvsdk/CMakeLists.txt",
     "target_include_directories(tolvsdk PUBLIC ${CMAKE_SOURCE_DIR}/IO/Remote/Orvane)", False),
    ("platform/core/CMakeLists.txt",
     "include_directories(\n  ../../IO/Remote/Orvane)", False),
    ("platform/afx/CMakeLists.txt",
     "target_link_libraries(orvane_afx PUBLIC orvane_core orvane_program)", False),
    ("platform/afx/CMakeLists.txt",
     "target_link_libraries(orvane_afx PUBLIC orvane_core orvane_backend_terminal)", False),
    ("platform/entry/CMakeLists.txt",
     "target_link_libraries(orvane_entry PUBLIC orvane_afx orvane_backend_terminal)", True),
    # The command-line program: its own files, the library's public header, system headers.
    (CLI, '#include "readings.h"', True),
    (CLI, "#include <TolvSdk.h>", True),
    (CLI, "#include <termios.h>", True),
    (CLI, "#include <windows.h>", False),
    (CLI, "#include <afxwin.h>", False),
    (CLI, '#include "core/backend.h"', False),
    (CLI, '#include "reasons.h"', False),
    (CLI, "#include <tolvsdk/module_map.h>", False),
    (CLI, '#include "resource.h"', False),
    (CLI, '#include "session.h"', False),
    (PROGRAM, '#include "../../../cli/dimodule/readings.h"', False),
    (TOOL, '#include "../../cli/dimodule/readings.h"', False),
    ("cli/dimodule/CMakeLists.txt", "target_link_libraries(dimodule PRIVATE tolvsdk orvane_version)", True),
    ("cli/dimodule/CMakeLists.txt", "target_link_libraries(dimodule PRIVATE tolvsdk orvane_core)", False),
    ("cli/dimodule/CMakeLists.txt", "target_link_libraries(dimodule PRIVATE orvane_afx)", False),
    ("cli/dimodule/CMakeLists.txt",
     "target_include_directories(dimodule PRIVATE ${CMAKE_SOURCE_DIR}/platform/core/src)", False),
]


def run_case(script, path, line):
    with tempfile.TemporaryDirectory(prefix="check-layers-") as root:
        for name in SKELETON + [path]:
            full = os.path.join(root, name)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "a", encoding="utf-8") as f:
                if name == path:
                    f.write(line + "\n")
        result = subprocess.run([sys.executable, script, "--root", root], capture_output=True, text=True)
        return result.returncode, result.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    a = parser.parse_args()
    failed = 0
    for path, line, passes in CASES:
        code, said = run_case(a.script, path, line)
        if (code == 0) != passes or (not passes and path not in said):
            failed += 1
            print("FAIL %s: %r: exit %d, expected %s\n%s" % (path, line, code, "0" if passes else "1", said))
    print("%d passed, %d failed" % (len(CASES) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
