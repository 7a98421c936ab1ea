#!/usr/bin/env python3
"""Runs scripts/check-layers over small trees planted with good and bad includes: it must name
every bad one by file and line, and pass a tree without any."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-layers")

# (file, include line) that every layer may have.
GOOD = [
    ("common/config_dir.cpp", '#include "common/config_dir.h"'),
    ("common/config_dir.cpp", '#include "platform/program_directory.h"'),
    ("common/config_dir.cpp", "#include <string>"),
    ("common/config_dir.cpp", "#include <sys/stat.h>"),
    ("resources/dialogs.cpp", '#include "resources/dialog_templates.h"'),
    ("platform/stream_socket.h", "#include <cstdint>"),
    ("platform/qt/qt_timers.cpp", "#include <QTimer>"),
    ("platform/qt/qt_timers.cpp", '#include "common/md5.h"'),
    ("platform/win32/ui/dialog.cpp", "#include <windows.h>"),
    ("platform/win32/ui/dialog.cpp", '#include "platform/win32/message_window.h"'),
    ("server/frame_pump.cpp", '#include "server/capture.h"'),
    ("server/frame_pump.cpp", '#include "common/messages.h"'),
    ("server/frame_pump.cpp", '#include "platform/screen_source.h"'),
    ("server/frame_pump.cpp", "#include <queue>"),
    ("server/linux/main.cpp", "#include <QApplication>"),
    ("server/linux/main.cpp", '#include "platform/x11/x11_screen.h"'),
    ("server/win32/main.cpp", "#include <windows.h>"),
    ("client/remote_view.cpp", '#include "client/key_input.h"'),
    ("client/remote_view.cpp", '#include "key_input.h"'),
    ("client/linux/main.cpp", "#include <QWidget>"),
    ("client/win32/main.cpp", '#include "platform/win32/ui/dialog.h"'),
    ("client/win32/main.cpp", "// #include \"server/server_app.h\""),
]

# (file, include line) that crosses a layer the wrong way.
BAD = [
    ("common/md5.cpp", '#include "server/server_app.h"'),
    ("common/md5.cpp", '#include "client/lumivo_client.h"'),
    ("common/md5.cpp", '#include "platform/win32/gdi_screen.h"'),
    ("common/md5.cpp", '#include "platform/fake/fake_socket.h"'),
    ("common/md5.cpp", "#include <windows.h>"),
    ("common/md5.cpp", "#include <WinSock2.h>"),
    ("common/md5.cpp", "#include <QString>"),
    ("common/md5.cpp", "#include <X11/Xlib.h>"),
    ("common/md5.cpp", "  #  include <wayland-client.h>"),
    ("resources/dialogs.cpp", '#include "client/connect_dialog.h"'),
    ("platform/tick_clock.h", '#include "platform/qt/qt_tick_clock.h"'),
    ("platform/tick_clock.h", "#include <QtCore/QElapsedTimer>"),
    ("platform/win32/ui/module_resources.cpp", '#include "client/program_title.h"'),
    ("platform/x11/x11_screen.cpp", '#include "server/capture.h"'),
    ("platform/wayland/screencopy.cpp", '#include "server/capture.h"'),
    ("server/frame_pump.cpp", '#include "client/block_decoder.h"'),
    ("server/frame_pump.cpp", '#include "platform/x11/x11_screen.h"'),
    ("server/frame_pump.cpp", '#include "platform/gnome/screencast.h"'),
    ("server/frame_pump.cpp", "#include <windows.h>"),
    ("server/frame_pump.cpp", "#include <pipewire/pipewire.h>"),
    ("server/linux/main.cpp", '#include "client/lumivo_client.h"'),
    ("server/win32/main.cpp", '#include "../../client/lumivo_client.h"'),
    ("client/remote_view.cpp", '#include "server/server_session.h"'),
    ("client/remote_view.cpp", '#include "../server/server_session.h"'),
    ("client/remote_view.cpp", "#include <QWidget>"),
    ("client/remote_view.cpp", "#include <commctrl.h>"),
    ("client/remote_view.cpp", '#include "platform/qt/widgets/template_dialog.h"'),
    ("client/win32/main.cpp", '#include "server/server_app.h"'),
]


def plant(root, cases):
    """Writes the include lines into their files, one per line after a first comment line;
    returns the (file, line number) of each case."""
    lines = {}
    where = []
    for path, include in cases:
        lines.setdefault(path, ["// planted"]).append(include)
        where.append((path, len(lines[path])))
    for path, text in lines.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as out:
            out.write("\n".join(text) + "\n")
    os.makedirs(os.path.join(root, "client"), exist_ok=True)
    with open(os.path.join(root, "client", "key_input.h"), "w", encoding="utf-8") as out:
        out.write("#pragma once\n")
    for top in ("common", "platform"):
        os.makedirs(os.path.join(root, top), exist_ok=True)
    return where


def check(root):
    return subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_of_allowed_includes_passes(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, GOOD)
            result = check(root)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(result.stdout, "")

    def test_every_planted_bad_include_is_named_by_file_and_line(self):
        with tempfile.TemporaryDirectory() as root:
            where = plant(root, GOOD + BAD)
            result = check(root)
            self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
            named = {tuple(line.split(":")[:2]) for line in result.stdout.splitlines()}
            expected = {(path, str(number)) for path, number in where[len(GOOD):]}
            self.assertEqual(named, expected)
            self.assertEqual(len(result.stdout.splitlines()), len(BAD))

    def test_each_line_says_what_was_included_and_which_rule_it_breaks(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, [("common/md5.cpp", "#include <windows.h>"),
                         ("platform/qt/qt_timers.cpp", '#include "client/desktop_view.h"')])
            lines = check(root).stdout.splitlines()
            self.assertEqual(lines, [
                "common/md5.cpp:2: #include <windows.h>: common/ must not include a platform "
                "header (Windows)",
                'platform/qt/qt_timers.cpp:2: #include "client/desktop_view.h": platform '
                "implementations must not include client/",
            ])

    def test_a_folder_that_is_no_source_tree_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            result = check(root)
            self.assertEqual(result.returncode, 2)
            self.assertIn("not a source tree", result.stderr)


if __name__ == "__main__":
    unittest.main()
