#!/usr/bin/env python3
"""Writes the program's two dialog templates as res/Dialogs.rc2.

The resource compiler's DIALOGEX statement stores the window class names
of controls in capitals ("MFCEDITBROWSE") and drops the size of an ICON
control, so the templates are written here as the bytes of extended dialog
templates instead, as user-defined resources of type RT_DIALOG: a list of
16-bit words (32-bit values as "L" numbers) that app/Kestravane.rc
includes. Texts are written as UTF-16 code units, since the compiler does
not convert wide strings inside data blocks.

Control and resource ids are names from app/resource.h, read from it here,
and the system's own IDOK, IDCANCEL and IDC_STATIC.

Run: python3 res/make_dialogs.py [output file]   (default res/Dialogs.rc2;
the build runs it whenever this script or app/resource.h changes)
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
BUTTON, STATIC = 0x0080, 0x0082

# The system's ids of a dialog's standard buttons and of controls that need
# none (winuser.h and the resource editor's convention).
SYSTEM_IDS = {"IDOK": 1, "IDCANCEL": 2, "IDC_STATIC": -1}


def read_ids(path):
    """The #define NAME number lines of a resource header."""
    ids = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"\s*#define\s+(\w+)\s+(0[xX][0-9A-Fa-f]+|\d+)\b", line)
            if m:
                ids[m.group(1)] = int(m.group(2), 0)
    return ids


IDS = dict(SYSTEM_IDS, **read_ids(os.path.join(HERE, "..", "app", "resource.h")))

# The main dialog: its controls in template (and tab) order.
MAIN = dict(
    id="IDD_KESTRAVANE_DIALOG", ex_style=0x00040000, style=0x90CA00C8, x=0, y=0, cx=368, cy=137,
    caption="Fits解压缩程序",
    controls=[
        ("IDCANCEL", BUTTON, "退出", 0x50010000, 161, 107, 50, 14),
        ("IDC_FOLDER", "MfcEditBrowse", "", 0x50810080, 83, 36, 123, 14),
        ("IDC_DECOMPRESS", BUTTON, "解压缩", 0x50010000, 281, 36, 50, 14),
        ("IDC_SUBFOLDERS", BUTTON, "子文件夹", 0x50010003, 224, 38, 43, 10),
        ("IDC_PROGRESS", "msctls_progress32", "", 0x50800000, 83, 65, 123, 14),
        ("IDC_COUNTER", STATIC, "10000000", 0x50020000, 229, 66, 33, 8),
        ("IDC_STATIC", STATIC, "当前解压进度:", 0x50020000, 32, 68, 44, 8),
        ("IDC_STATIC", BUTTON, "标准压缩Fits解压缩程序", 0x50000307, 17, 12, 333, 85),
        ("IDC_STATIC", STATIC, "待解压缩目录:", 0x50020000, 32, 39, 44, 8),
        ("IDC_PAUSE", BUTTON, "暂停", 0x58010000, 281, 65, 50, 14),
    ])

# The about box. The icon control names the program's icon by its id.
ABOUT = dict(
    id="IDD_ABOUTBOX", ex_style=0, style=0x80C800C8, x=0, y=0, cx=170, cy=62,
    caption="关于 Kestravane",
    controls=[
        ("IDC_STATIC", STATIC, ("icon", "IDR_MAINFRAME"), 0x50000003, 14, 14, 21, 20),
        ("IDC_STATIC", STATIC, "Kestravane，版本 1.0", 0x50020080, 42, 14, 114, 8),
        ("IDC_STATIC", STATIC, "版权所有 (C) 2026", 0x50020000, 42, 26, 114, 8),
        ("IDOK", BUTTON, "确定", 0x50030001, 113, 41, 50, 14),
    ])

FONT_POINTS, FONT_WEIGHT, FONT_ITALIC, FONT_CHARSET, FONT_FACE = 9, 0, 0, 1, "MS Shell Dlg"


class Block:
    """Collects 16-bit words, one commented line at a time."""

    def __init__(self):
        self.lines = []
        self.words = 0

    def add(self, items, comment):
        # items: ("w", value) 16-bit word, or ("l", value) 32-bit value
        parts = []
        for kind, value in items:
            if kind == "w":
                parts.append("0x%04X" % (value & 0xFFFF))
                self.words += 1
            else:
                parts.append("0x%08XL" % (value & 0xFFFFFFFF))
                self.words += 2
        self.lines.append("    " + ", ".join(parts) + ",  // " + comment)

    def align_dword(self):
        if self.words % 2:
            self.add([("w", 0)], "padding to a 32-bit boundary")


def text_words(text):
    data = text.encode("utf-16-le")
    return [("w", data[i] | data[i + 1] << 8) for i in range(0, len(data), 2)] + [("w", 0)]


def name_or_ordinal(value):
    if isinstance(value, int):
        return [("w", 0xFFFF), ("w", value)]
    return text_words(value)


def template(spec):
    b = Block()
    b.add([("w", 1), ("w", 0xFFFF), ("l", 0), ("l", spec["ex_style"]), ("l", spec["style"])],
          "version 1, extended template, help id 0, extended style, style")
    b.add([("w", len(spec["controls"])), ("w", spec["x"]), ("w", spec["y"]), ("w", spec["cx"]), ("w", spec["cy"])],
          "%d controls at %d,%d, %d x %d dialog units" % (len(spec["controls"]), spec["x"], spec["y"], spec["cx"], spec["cy"]))
    b.add([("w", 0), ("w", 0)], "no menu, the system's dialog class")
    b.add(text_words(spec["caption"]), '"%s"' % spec["caption"])
    b.add([("w", FONT_POINTS), ("w", FONT_WEIGHT), ("w", FONT_ITALIC | FONT_CHARSET << 8)],
          "%d points, weight %d, not italic, character set %d" % (FONT_POINTS, FONT_WEIGHT, FONT_CHARSET))
    b.add(text_words(FONT_FACE), '"%s"' % FONT_FACE)
    for number, (cid_name, cls, text, style, x, y, cx, cy) in enumerate(spec["controls"], 1):
        cid = IDS[cid_name]
        if isinstance(text, tuple):
            text = IDS[text[1]]
        b.align_dword()
        b.add([("l", 0), ("l", 0), ("l", style), ("w", x), ("w", y), ("w", cx), ("w", cy), ("l", cid)],
              "control %d: id %d, style 0x%08X, at %d,%d, %d x %d" % (number, cid, style, x, y, cx, cy))
        cls_name = {BUTTON: "Button", STATIC: "Static"}.get(cls, cls)
        b.add(name_or_ordinal(cls), "class %s" % cls_name)
        b.add(name_or_ordinal(text), "text " + ("icon %d" % text if isinstance(text, int) else '"%s"' % text))
        b.add([("w", 0)], "no creation data")
    body = "\n".join(b.lines)
    # The last line must not end with a comma.
    cut = body.rfind(",  //")
    body = body[:cut] + "   //" + body[cut + 4:]
    return "%s 5  // RT_DIALOG\nBEGIN\n%s\nEND\n" % (spec["id"], body)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "Dialogs.rc2")
    header = ("// Generated by res/make_dialogs.py from its tables; edit those and run it again.\n"
              "// Included by app/Kestravane.rc under LANGUAGE LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED.\n\n")
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write(header + template(ABOUT) + "\n" + template(MAIN))


if __name__ == "__main__":
    main()
