#!/usr/bin/python3
"""Builds the tiny box-glyph fonts that the text tests load.

Run with Debian's python3-fonttools (/usr/bin/python3 make_fonts.py) from this directory; the
outputs are committed, so the tests never need fontTools. Every glyph is a filled box; the
advance width (in units of a 1000-unit em) names the font, so a test can tell from a
rasterised glyph's advance which face drew it.
"""
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4, cmap_format_12
from fontTools.feaLib.builder import addOpenTypeFeaturesFromString

UPEM = 1000
ASCENT, DESCENT = 800, -200

LATIN = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
SAMPLES = (LATIN + "繁體中文國語電腦" + "한국어한글가나다" + "汉语简体国龙风车" + "あいうえおアイウエオ日本語"
           + "ЯзыкАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩ" + "العربيةابتثجحخدذرزسشصضطظعغفقكلمنهوي"
           + "עבריתאבגדהוזחטיכלמנסעפצקרשת" + "ภาษาไทยกขคงจชซดตบปผพฟมยรลวสหอ"
           + "हिन्दीनमस्तेकखगघचछजझटठडढतथदधनपफबभमयरलवशषसह")
ASCII = "".join(chr(c) for c in range(0x20, 0x7F))


def box_glyph_tt():
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0)); pen.lineTo((50, 700)); pen.lineTo((450, 700)); pen.lineTo((450, 0)); pen.closePath()
    return pen.glyph()


def box_glyph_cff(advance):
    pen = T2CharStringPen(advance, None)
    pen.moveTo((50, 0)); pen.lineTo((50, 700)); pen.lineTo((450, 700)); pen.lineTo((450, 0)); pen.closePath()
    return pen.getCharString()


def unique_chars(text):
    seen = []
    for ch in text:
        if ch not in seen:
            seen.append(ch)
    return seen


def build(name, chars, advance, outline="glyf", gsub=False):
    chars = unique_chars(chars)
    glyph_order = [".notdef"] + ["g%04X" % ord(c) for c in chars]
    cmap = {ord(c): "g%04X" % ord(c) for c in chars}
    fb = FontBuilder(UPEM, isTTF=(outline == "glyf"))
    fb.setupGlyphOrder(glyph_order)
    fb.setupCharacterMap(cmap)
    if outline == "glyf":
        fb.setupGlyf({g: box_glyph_tt() for g in glyph_order})
    elif outline == "cff":
        fb.setupCFF(name, {"FullName": name}, {g: box_glyph_cff(advance) for g in glyph_order}, {})
    else:
        fb.setupCFF2({g: box_glyph_cff(advance) for g in glyph_order})
    fb.setupHorizontalMetrics({g: (advance, 50) for g in glyph_order})
    fb.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT, lineGap=100)
    fb.setupNameTable({"familyName": name, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, usWinAscent=ASCENT, usWinDescent=-DESCENT)
    fb.setupPost()
    if gsub:
        first = glyph_order[1]
        addOpenTypeFeaturesFromString(fb.font, "feature liga { sub %s %s by %s; } liga;" % (first, first, first))
    return fb.font


def save(font, path):
    font.save(path)
    print("wrote", path)


def main():
    save(build("box_latin", ASCII, 500), "box_latin.ttf")
    save(build("box_all", ASCII + SAMPLES, 560), "box_all.ttf")
    save(build("box_all_gsub", ASCII + SAMPLES, 550, gsub=True), "box_all_gsub.ttf")
    save(build("box_cjk", "繁體中文國語電腦한국어한글가나다汉语简体国龙风车あいうえおアイウエオ日本語", 600), "box_cjk.ttf")
    save(build("box_accent", "".join(chr(c) for c in range(0xC0, 0x100)), 650), "box_accent.ttf")
    save(build("box_cff", ASCII, 700, outline="cff"), "box_cff.otf")
    save(build("box_cff2", ASCII, 710, outline="cff2"), "box_cff2.otf")

    # A collection: face 0 without layout tables, face 1 with GSUB.
    coll = TTCollection()
    coll.fonts = [build("box_pair0", ASCII, 520), build("box_pair1", ASCII + SAMPLES, 530, gsub=True)]
    coll.save("box_pair.ttc")
    print("wrote box_pair.ttc")

    # Disagreeing Unicode subtables: (3,1) maps A B C to their own boxes, (3,10) maps A to A,
    # B to C's box and D to D's box. The default (3,10) map and the first-in-order lookup differ
    # on B (the parser gives B's box) and C (only (3,1) maps it).
    font = build("box_disagree", "ABCD", 580)
    bmp = cmap_format_4(4); bmp.platformID, bmp.platEncID, bmp.language = 3, 1, 0
    bmp.cmap = {0x41: "g0041", 0x42: "g0042", 0x43: "g0043"}
    full = cmap_format_12(12); full.platformID, full.platEncID, full.language = 3, 10, 0
    full.format, full.reserved, full.length, full.nGroups = 12, 0, 0, 0
    full.cmap = {0x41: "g0041", 0x42: "g0043", 0x44: "g0044"}
    font["cmap"].tables = [bmp, full]
    save(font, "box_disagree.ttf")


if __name__ == "__main__":
    main()
