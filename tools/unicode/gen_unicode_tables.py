#!/usr/bin/env python3
"""Generates base/src/unicode_tables.cpp from the Unicode Character Database.

The engine carries its own Unicode property tables so that no platform library (ICU) is
needed at run time. This script reads the UCD text files installed by Debian's
`unicode-data` package (UCD 15.0, /usr/share/unicode by default) and writes:

  * the full lower-case mapping: UnicodeData.txt field 13 (simple mapping), overridden by the
    unconditional entries of SpecialCasing.txt (which may map to several code points, e.g.
    U+0130 -> U+0069 U+0307). Conditional entries (Final_Sigma, and the language-specific
    ones for lt, tr and az) are not part of the table; the Final_Sigma rule is code.
  * Cased and Case_Ignorable (DerivedCoreProperties.txt), the context of Final_Sigma.
  * Alphabetic (DerivedCoreProperties.txt), the letter test of the translation look-ahead.
  * the code points escaped when a text is quoted in a message: general categories Cc, Cf,
    Cs, Co, Cn, Zl, Zp, and Zs except U+0020 SPACE.

Usage: gen_unicode_tables.py [UCD_DIR] [OUTPUT]
  UCD_DIR defaults to /usr/share/unicode, OUTPUT to base/src/unicode_tables.cpp next to
  this script's repository root. The output is deterministic; commit it.
"""

import os
import re
import sys

MAX_CP = 0x10FFFF


def read_unicode_data(path):
    """Returns (lower: dict cp -> cp, category: list of 0x110000 category strings)."""
    lower = {}
    category = ["Cn"] * (MAX_CP + 1)
    first = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 15:
                continue
            cp = int(fields[0], 16)
            name, gc = fields[1], fields[2]
            if name.endswith(", First>"):
                first = cp
                continue
            if name.endswith(", Last>"):
                for c in range(first, cp + 1):
                    category[c] = gc
                first = None
                continue
            category[cp] = gc
            if fields[13]:
                lower[cp] = int(fields[13], 16)
    return lower, category


def read_special_lower(path):
    """Unconditional lower-case mappings of SpecialCasing.txt: cp -> tuple of cps."""
    special = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            # <code>; <lower>; <title>; <upper>; (<condition_list>;)?
            if len(fields) >= 5 and fields[4]:
                continue  # conditional: Final_Sigma or language-specific
            cp = int(fields[0], 16)
            special[cp] = tuple(int(x, 16) for x in fields[1].split())
    return special


def read_property(path, prop):
    cps = set()
    pat = re.compile(r"^([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*([A-Za-z_]+)\s*(?:#|$)")
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = pat.match(line)
            if not m or m.group(3) != prop:
                continue
            lo = int(m.group(1), 16)
            hi = int(m.group(2), 16) if m.group(2) else lo
            cps.update(range(lo, hi + 1))
    return cps


def to_ranges(cps):
    ranges = []
    for cp in sorted(cps):
        if ranges and ranges[-1][1] + 1 == cp:
            ranges[-1][1] = cp
        else:
            ranges.append([cp, cp])
    return ranges


def emit_ranges(out, name, ranges, comment):
    out.append(f"// {comment}")
    out.append(f"extern const CodePointRange {name}[] = {{")
    for lo, hi in ranges:
        out.append(f"    {{0x{lo:04X}, 0x{hi:04X}}},")
    out.append("};")
    out.append(f"extern const std::size_t {name}Size = std::size({name});")
    out.append("")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.normpath(os.path.join(here, "..", ".."))
    ucd = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "base", "src", "unicode_tables.cpp")

    with open(os.path.join(ucd, "ReadMe.txt"), encoding="utf-8") as f:
        m = re.search(r"Version (\d+\.\d+\.\d+)", f.read())
    version = m.group(1) if m else "unknown"

    simple_lower, category = read_unicode_data(os.path.join(ucd, "UnicodeData.txt"))
    special = read_special_lower(os.path.join(ucd, "SpecialCasing.txt"))
    derived = os.path.join(ucd, "DerivedCoreProperties.txt")
    cased = read_property(derived, "Cased")
    case_ignorable = read_property(derived, "Case_Ignorable")
    alphabetic = read_property(derived, "Alphabetic")

    full_lower = {cp: (lc,) for cp, lc in simple_lower.items()}
    for cp, seq in special.items():
        full_lower[cp] = seq
    single = sorted((cp, seq[0]) for cp, seq in full_lower.items() if len(seq) == 1 and seq[0] != cp)
    multi = sorted((cp, seq) for cp, seq in full_lower.items() if len(seq) > 1)
    assert all(len(seq) <= 3 for _, seq in multi)

    escaped_gc = {"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp", "Zs"}
    escaped = {cp for cp in range(MAX_CP + 1) if category[cp] in escaped_gc and cp != 0x20}

    out = []
    out.append(f"// Unicode property tables generated from the UCD {version} by")
    out.append("// tools/unicode/gen_unicode_tables.py. Do not edit by hand: rerun the script.")
    out.append('#include "unicode_tables.h"')
    out.append("")
    out.append("#include <iterator>")
    out.append("")
    out.append("namespace brv::base::unicode_tables {")
    out.append("")
    out.append(f'extern const char kUcdVersion[] = "{version}";')
    out.append("")
    out.append("// Code points whose full lower-case mapping is one other code point.")
    out.append("extern const LowerSingle kLowerSingle[] = {")
    for cp, lc in single:
        out.append(f"    {{0x{cp:04X}, 0x{lc:04X}}},")
    out.append("};")
    out.append("extern const std::size_t kLowerSingleSize = std::size(kLowerSingle);")
    out.append("")
    out.append("// Code points whose full lower-case mapping is several code points.")
    out.append("extern const LowerMulti kLowerMulti[] = {")
    for cp, seq in multi:
        padded = list(seq) + [0] * (3 - len(seq))
        body = ", ".join(f"0x{c:04X}" for c in padded)
        out.append(f"    {{0x{cp:04X}, {len(seq)}, {{{body}}}}},")
    out.append("};")
    out.append("extern const std::size_t kLowerMultiSize = std::size(kLowerMulti);")
    out.append("")
    emit_ranges(out, "kCased", to_ranges(cased), "Cased (DerivedCoreProperties.txt).")
    emit_ranges(out, "kCaseIgnorable", to_ranges(case_ignorable),
                "Case_Ignorable (DerivedCoreProperties.txt).")
    emit_ranges(out, "kAlphabetic", to_ranges(alphabetic), "Alphabetic (DerivedCoreProperties.txt).")
    emit_ranges(out, "kEscapedInQuotes", to_ranges(escaped),
                "General categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs, without U+0020.")
    out.append("}  // namespace brv::base::unicode_tables")

    with open(output, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out) + "\n")
    print(f"wrote {output}: {len(single)} single and {len(multi)} multi lower mappings, "
          f"{len(to_ranges(cased))} Cased, {len(to_ranges(case_ignorable))} Case_Ignorable, "
          f"{len(to_ranges(escaped))} escaped ranges")


if __name__ == "__main__":
    main()
