#!/usr/bin/env python3
"""Writes the rich-text page fixtures of save_tp_word_test.cpp.

script_road.jsonl: random pages, one per line, with every record's members in declaration
order (the script road's form). sorted.jsonl: the same documents as Python's own JSON writer
prints them with sorted keys, which is what the host road must give. No floats: Python prints
them its own way.
"""
import json
import os
import random

PIECES = ["a", "Z", " ", "\"", "\\", "\t", "\n", "\x01", "/", "\u00e9", "\u3042", "\x7f", "PAUSE"]
OPS = ["None", "To", "Plus", "Minus", "Mul", "Div", "Mod", "Or", "And", "Xor", "DimTo", "Func",
       "Equal", "Big", "Small", "EBig", "ESmall", "ShiftL", "ShiftR", "ComboStr", "NEqual"]


def text(rng):
    return "".join(rng.choice(PIECES) for _ in range(rng.randrange(5)))


def maybe(rng, value):
    return value if rng.randrange(2) == 0 else None


def u32(rng):
    return rng.randrange(1 << 32)


def i32(rng):
    return rng.randrange(-(1 << 31), 1 << 31)


def text_ref(rng):
    return {"Index": u32(rng)} if rng.randrange(2) == 0 else {"Name": text(rng)}


def param(rng):
    k = rng.randrange(4)
    if k == 0:
        return {"Int": i32(rng)}
    if k == 1:
        return {"Flag": rng.randrange(2) == 0}
    if k == 2:
        return {"Str": text(rng)}
    return {"Var": {"raw_tag": rng.randrange(256), "name": text(rng)}}


def node_expr(rng):
    if rng.randrange(2) == 0:
        return {"Name": text(rng)}
    ops = []
    for _ in range(rng.randrange(3)):
        ops.append({"op": rng.choice(OPS), "target_var": text(rng),
                    "func_id": maybe(rng, rng.randrange(256)),
                    "args": [param(rng) for _ in range(rng.randrange(3))]})
    return {"Parser": {"ops": ops}}


def kind(rng):
    k = rng.randrange(9)
    if k == 0:
        return {"Char": {"link_ref": text_ref(rng), "glyph_param": u32(rng), "code": rng.randrange(65536),
                         "cond_idx": u32(rng), "ch": text(rng)}}
    if k == 1:
        return {"OpeDiv": {"mode": rng.randrange(256),
                           "extra": maybe(rng, [u32(rng), u32(rng), rng.randrange(256)])}}
    if k == 2:
        return {"OpeReturn": {"wait_flag": rng.randrange(256)}}
    if k == 3:
        return "OpeIndent"
    if k == 4:
        return "OpeUndent"
    if k == 5:
        return {"OpeEvent": {"event": text(rng)}}
    if k == 6:
        return {"OpeVar": {"is_hist_char": rng.randrange(2) == 0, "cond_idx": u32(rng),
                           "aux_u32": maybe(rng, u32(rng)), "link_ref": maybe(rng, text_ref(rng)),
                           "expr": node_expr(rng)}}
    if k == 7:
        return {"OpeAlign": {"align": rng.randrange(256)}}
    return {"Img": {"font_ref": text_ref(rng), "delay": u32(rng), "src": text(rng), "align": rng.randrange(256),
                    "mask_or_hover": maybe(rng, text(rng)),
                    "extra_v105": maybe(rng, [[u32(rng) for _ in range(4)], text(rng)])}}


def page(rng):
    return {
        "version": u32(rng) if rng.randrange(3) == 0 else rng.randrange(107),
        "conditions": [{"size": i32(rng), "argb_or_color": i32(rng), "border_color": i32(rng),
                        "shadow_color": i32(rng), "align": rng.randrange(256),
                        "underline_or_deco": rng.randrange(256), "ruby_or_font_flag": u32(rng),
                        "font_name": text(rng), "ruby_text": text(rng), "unk_2c": maybe(rng, u32(rng)),
                        "unk_10": maybe(rng, u32(rng))} for _ in range(rng.randrange(3))],
        "font_styles": [{"style_id": u32(rng), "name": text(rng)} for _ in range(rng.randrange(3))],
        "links": [{"link_id": u32(rng), "event_on_click": text(rng), "name_or_hover": text(rng)}
                  for _ in range(rng.randrange(3))],
        "nodes": [{"tag": rng.randrange(256), "decor_idx": maybe(rng, u32(rng)), "kind": kind(rng)}
                  for _ in range(rng.randrange(12))],
    }


def main():
    rng = random.Random(105)
    here = os.path.dirname(os.path.abspath(__file__))
    pages = [page(rng) for _ in range(40)]
    with open(os.path.join(here, "script_road.jsonl"), "w", encoding="utf-8", newline="\n") as f:
        for p in pages:
            f.write(json.dumps(p, separators=(",", ":"), ensure_ascii=False) + "\n")
    with open(os.path.join(here, "sorted.jsonl"), "w", encoding="utf-8", newline="\n") as f:
        for p in pages:
            f.write(json.dumps(p, sort_keys=True, separators=(",", ":"), ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
