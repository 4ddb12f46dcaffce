#!/usr/bin/python3
"""Lists the texts the program looks up and checks the language files against them.

Collects the texts of src/ by every route the windows use: Translate("Key", "Section",
"Default") calls, wrappers and tables that list "Section", "Key", "Default", and tables of
{"Key", "Default", ...} rows read by a Translate(row.key, "Section", row.default) call of
the same file. Then reports for each langs/*.xml the keys it lacks, the keys it has that
nothing looks up, and the texts whose %s/%d placeholders differ from the default's; and
every caption that a window sets from a literal instead of looking it up.

  scripts/langkeys.py [--root DIR]          report; exit 1 when a language file lacks a key
                                            or a window sets a caption from a literal
  scripts/langkeys.py [--root DIR] --list   print the collected keys: section, key, default
"""
import pathlib
import re
import sys
import xml.etree.ElementTree as ET

ROOT = pathlib.Path(__file__).resolve().parent.parent
SECTIONS = {"General", "Writing", "Renaming", "Special", "Menu", "Preferences",
            "TagFromFilename", "UnfilledFiles", "FreeDB", "NewVer", "Summary", "Undo"}
LITERALS = r'((?:"(?:[^"\\]|\\.)*"\s*)+)'
# A call or table row with three string arguments: name( or {, "A", "B", "Default".
TRIPLE = re.compile(r'(\w+\s*\(|\{|,)\s*"(\w+)"\s*,\s*"(\w+)"\s*,\s*' + LITERALS)
PLACEHOLDER = re.compile(r"%[sd]")
# Translate(row.key, "Section", row.default): the keys come from rows of a table.
ROW_LOOKUP = re.compile(r'Translate\(\s*[\w.>-]+\s*,\s*"(\w+)"\s*,\s*[\w.>-]+\s*\)')
ROW = re.compile(r'\{\s*"([A-Z]\w*)"\s*,\s*' + LITERALS)
# A window's caption given as a literal: a setter, a box or a widget made with its text.
CAPTION_CALL = re.compile(
    r'\b(setText|setWindowTitle|setTitle|setTabText|setPlaceholderText|setToolTip|'
    r'setStatusTip|addItem|addAction|addMenu|ShowInfoBox|ShowError|ShowInfo|ShowWarning|'
    r'AskQuestion|QLabel|QPushButton|QCheckBox|QRadioButton|QGroupBox|QAction|QMenu)'
    r'\s*\(\s*(?:QStringLiteral\(|QString(?:::fromLatin1|::fromUtf8)?\(|tr\()?\s*"'
    r'((?:[^"\\]|\\.)*)"')


def unquote(literals):
    parts = re.findall(r'"((?:[^"\\]|\\.)*)"', literals)
    text = "".join(parts)
    return bytes(text, "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def sources(root):
    for path in sorted((root / "src").rglob("*")):
        if path.suffix in (".cpp", ".h"):
            yield path, path.read_text(encoding="utf-8")


def table_keys(text, keys, name):
    """Rows {"Key", "Default", ...} of a file that looks its rows up in one section."""
    sections = set(ROW_LOOKUP.findall(text))
    if len(sections) != 1:
        return
    section = sections.pop()
    for m in ROW.finditer(text):
        keys.setdefault((section, m.group(1)), (unquote(m.group(2)), name))


def literal_captions(root):
    """Captions that windows (frm* units) set from a literal with words in it."""
    found = []
    for path, text in sources(root):
        if not path.name.startswith("frm"):
            continue
        for m in CAPTION_CALL.finditer(text):
            shown = re.sub(r"<[^>]*>|%\d", "", m.group(2))
            if re.search(r"[A-Za-z]", shown):
                line = text.count("\n", 0, m.start()) + 1
                found.append(f"{path.relative_to(root)}:{line}: {m.group(1)}(\"{m.group(2)}\")")
    return found


def source_keys(root=None):
    """Translate takes (key, section, default); wrappers and tables may take (section, key,
    default). The order of each caller is learnt from its calls where only one of the two
    names is a section, and applied to the calls where both are."""
    root = root or ROOT
    keys = {}
    for path, text in sources(root):
        found = []
        order = {"Translate(": "key"}
        table_keys(text, keys, path.name)
        for m in TRIPLE.finditer(text):
            caller = re.sub(r"\s", "", m.group(1))
            a, b = m.group(2), m.group(3)
            if a in SECTIONS and b not in SECTIONS:
                order.setdefault(caller, "section")
            elif b in SECTIONS and a not in SECTIONS:
                order.setdefault(caller, "key")
            if a in SECTIONS or b in SECTIONS:
                found.append((caller, a, b, unquote(m.group(4))))
        for caller, a, b, default in found:
            first = order.get(caller, "key" if b in SECTIONS else "section")
            section, key = (b, a) if first == "key" else (a, b)
            if section in SECTIONS:
                keys.setdefault((section, key), (default, path.name))
    return keys


def language_keys(path):
    root = ET.parse(path).getroot()
    keys = {}
    for section in root:
        for key in section:
            if "value" in key.attrib:
                keys[(section.tag.lower(), key.tag.lower())] = key.attrib["value"]
    return root, keys


def main():
    root = ROOT
    if "--root" in sys.argv:
        root = pathlib.Path(sys.argv[sys.argv.index("--root") + 1]).resolve()
    english = root / "langs" / "en.xml"
    if english.exists():
        SECTIONS.update(section.tag for section in ET.parse(english).getroot())
    keys = source_keys(root)
    if "--list" in sys.argv:
        for (section, key), (default, where) in sorted(keys.items()):
            print(f"{section}\t{key}\t{default}\t{where}")
        return 0
    reference = {}
    if english.exists():
        reference = {k: v for k, v in language_keys(english)[1].items()}
    wanted = {(s.lower(), k.lower()): d for (s, k), (d, _) in keys.items()}
    for k, v in reference.items():
        wanted.setdefault(k, v)
    missing_any = False
    for path in sorted((root / "langs").glob("*.xml")):
        document, have = language_keys(path)
        problems = []
        if document.attrib.get("app") != "Roriroz":
            problems.append('  root attribute app is not "Roriroz"')
        for k in sorted(set(wanted) - set(have)):
            problems.append(f"  missing {k[0]}/{k[1]}: {wanted[k]!r}")
            missing_any = True
        for k in sorted(set(have) - set(wanted)):
            problems.append(f"  unused {k[0]}/{k[1]}")
        for k in sorted(set(have) & set(wanted)):
            if PLACEHOLDER.findall(have[k]) != PLACEHOLDER.findall(wanted[k]):
                problems.append(f"  placeholders differ in {k[0]}/{k[1]}: {have[k]!r}")
                missing_any = True
        print(f"{path.name}: {len(have)} texts" + ("" if problems else ", complete"))
        print("\n".join(problems)) if problems else None
    print(f"{len(keys)} keys looked up in src/")
    literals = literal_captions(root)
    for caption in literals:
        print(f"caption not looked up: {caption}")
    return 1 if missing_any or literals else 0


if __name__ == "__main__":
    sys.exit(main())
