#!/usr/bin/python3
"""Lists the texts the program looks up and checks the language files against them.

Collects every Translate("Key", "Section", "Default") call in src/ (and message tables that
list "Section", "Key", "Default"), then reports for each langs/*.xml the keys it lacks, the keys it has that nothing
looks up, and the texts whose %s/%d placeholders differ from the default's.

  scripts/langkeys.py            report; exit 1 when a language file lacks a key
  scripts/langkeys.py --list     print the collected keys: section, key, default
"""
import pathlib
import re
import sys
import xml.etree.ElementTree as ET

ROOT = pathlib.Path(__file__).resolve().parent.parent
SECTIONS = ("General", "Writing", "Renaming", "Special", "Menu", "Preferences",
            "TagFromFilename", "UnfilledFiles", "FreeDB", "NewVer")
LITERALS = r'((?:"(?:[^"\\]|\\.)*"\s*)+)'
# A call or table row with three string arguments: name( or {, "A", "B", "Default".
TRIPLE = re.compile(r'(\w+\s*\(|\{|,)\s*"(\w+)"\s*,\s*"(\w+)"\s*,\s*' + LITERALS)
PLACEHOLDER = re.compile(r"%[sd]")


def unquote(literals):
    parts = re.findall(r'"((?:[^"\\]|\\.)*)"', literals)
    text = "".join(parts)
    return bytes(text, "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def source_keys():
    """Translate takes (key, section, default); wrappers and tables may take (section, key,
    default). The order of each caller is learnt from its calls where only one of the two
    names is a section, and applied to the calls where both are."""
    keys = {}
    for path in sorted((ROOT / "src").rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        found = []
        order = {"Translate(": "key"}
        for m in TRIPLE.finditer(path.read_text(encoding="utf-8")):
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
    keys = source_keys()
    if "--list" in sys.argv:
        for (section, key), (default, where) in sorted(keys.items()):
            print(f"{section}\t{key}\t{default}\t{where}")
        return 0
    reference = {}
    english = ROOT / "langs" / "en.xml"
    if english.exists():
        reference = {k: v for k, v in language_keys(english)[1].items()}
    wanted = {(s.lower(), k.lower()): d for (s, k), (d, _) in keys.items()}
    for k, v in reference.items():
        wanted.setdefault(k, v)
    missing_any = False
    for path in sorted((ROOT / "langs").glob("*.xml")):
        root, have = language_keys(path)
        problems = []
        if root.attrib.get("app") != "Roriroz":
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
    return 1 if missing_any else 0


if __name__ == "__main__":
    sys.exit(main())
