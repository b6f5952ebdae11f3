#!/usr/bin/env node
// Generator for the legacy text codec tables (base/src/codec_tables.cpp) and for the golden data
// of the codec tests (base/tests/data/codec/). Both come from the WHATWG index data and reference
// decoders shipped in the npm package `text-encoding` (0.7.0), run here under Node; the build and
// the tests need neither Node nor the network, only the committed outputs.
//
//   cd /work/npm-tools && npm install text-encoding
//   node tools/codec/gen_codec_tables.js [/work/npm-tools/node_modules/text-encoding]
//
// The index data predates the GB18030-2022 revision of the standard (18 changed mappings); the
// engine pins it on purpose so that names decode as they always did.
//
// The reference decoders are used as they stand with one mend: the package's EUC-KR decoder puts
// an ASCII trail byte back only when the pair has no pointer, while its own step text (and the
// standard) puts it back whenever the pair has no code point ("C7 41" must give U+FFFD then "A",
// not swallow the "A"). The patch below makes the code do what the step says.
//
// A second mend brings its GB18030 decoder up to the current standard: a four-byte sequence
// whose fourth byte is a digit but whose pointer has no code point is one error that consumes
// all four bytes. The package puts the last three bytes back and reads them again, which only
// the case of a fourth byte outside 30..39 still does.
//
// Output formats (all integers little-endian unless said otherwise):
//  - pairs_<codec>.bin (shift_jis, euc_kr, gbk, big5): one record per input, inputs in this order:
//    the 256 single bytes 00..FF, then every pair lead 80..FF x trail 00..FF. A record is one byte
//    N (number of code points decoded) followed by N code points of 3 bytes each, big-endian.
//  - singles_windows_1251.bin: the 256 single-byte records, same record format.
//  - gb18030_four_byte_hashes.bin: for first 81..FE, second 30..39 (1260 groups, in order), the
//    64-bit FNV-1a of the concatenated UTF-8 decodings of [first, second, third, fourth] for
//    third 81..FE, fourth 30..39, each sequence decoded on its own.
//  - gb18030_four_byte_samples.bin: uint32 count, then records of 4 input bytes followed by a
//    decoded record as above: the bytes around every ranges-table boundary, the range limits,
//    and random four-byte sequences (some with bytes outside the four-byte shape).
//  - random_strings.bin: uint32 seed, uint32 count, then per string the 32-bit FNV-1a of its
//    UTF-8 decoding. String i is decoded with codec i % 8 (the order of brv::base::Codec) and its
//    bytes come from xorshift32 as random_string() below describes; the C++ test repeats it.
//  - shift_jis_encoder.bin: 65536 uint16 values, the Shift_JIS encoder's result for each BMP code
//    point: a byte b, or (lead << 8) | trail, or 0xFFFF when the code point is unmappable.
'use strict';

const fs = require('fs');
const path = require('path');
const vm = require('vm');

const pkgDir = path.resolve(process.argv[2] || '/work/npm-tools/node_modules/text-encoding');
const repo = path.resolve(__dirname, '..', '..');
const tablesOut = path.join(repo, 'base', 'src', 'codec_tables.cpp');
const dataDir = path.join(repo, 'base', 'tests', 'data', 'codec');

const kRandomSeed = 0x2545f491;
const kRandomCount = 100000;
const kRandomFourByteSamples = 6000;

function fail(msg) {
  console.error('gen_codec_tables: ' + msg);
  process.exit(1);
}

// ---------------------------------------------------------------------------------------------
// Reference decoders, loaded into their own context with the package's indexes.

const indexes = require(path.join(pkgDir, 'lib', 'encoding-indexes.js'))['encoding-indexes'];
let source = fs.readFileSync(path.join(pkgDir, 'lib', 'encoding.js'), 'utf8');
const eucKrBug = 'if (pointer === null && isASCIIByte(bite))';
if (source.split(eucKrBug).length !== 2) fail('the EUC-KR trail-byte line to mend was not found exactly once');
source = source.replace(eucKrBug, 'if (code_point === null && isASCIIByte(bite))');
const gbFourByteBug = 'if (code_point === null) {\n          stream.prepend(buffer);';
if (source.split(gbFourByteBug).length !== 2) fail('the GB18030 four-byte prepend to mend was not found exactly once');
source = source.replace(gbFourByteBug,
    'if (code_point === null) {\n          if (!inRange(bite, 0x30, 0x39)) stream.prepend(buffer);');

const ctx = vm.createContext({'encoding-indexes': indexes});
vm.runInContext(source, ctx, {filename: 'encoding.js'});
const decodeIn = vm.runInContext(
    '(function (label, bytes) {' +
    '  return new TextDecoder(label, {fatal: false, ignoreBOM: true}).decode(new Uint8Array(bytes));' +
    '})', ctx);
const encoderIn = vm.runInContext(
    '(function (cp) {' +
    '  try { return Array.from(new TextEncoder("shift_jis", {NONSTANDARD_allowLegacyEncoding: true})' +
    '                            .encode(String.fromCodePoint(cp))); }' +
    '  catch (e) { return null; }' +
    '})', ctx);

// The codecs in the order of brv::base::Codec.
const codecs = [
  {name: 'shift_jis', label: 'shift_jis'},
  {name: 'euc_kr', label: 'euc-kr'},
  {name: 'gbk', label: 'gbk'},
  {name: 'big5', label: 'big5'},
  {name: 'windows_1251', label: 'windows-1251'},
  {name: 'utf8', label: 'utf-8'},
  {name: 'utf16le', label: 'utf-16le'},
  {name: 'utf16be', label: 'utf-16be'},
];

function decodeCps(label, bytes) {
  const s = decodeIn(label, bytes);
  const cps = Array.from(s, (c) => c.codePointAt(0));
  for (const cp of cps) {
    if (cp >= 0xd800 && cp <= 0xdfff) fail(`${label} decoded a surrogate from ${bytes}`);
  }
  return cps;
}

function utf8Bytes(cps) {
  return Buffer.from(String.fromCodePoint(...cps), 'utf8');
}

// ---------------------------------------------------------------------------------------------
// Hashes and the random generator shared with the C++ tests.

function fnv1a32(buf, h = 0x811c9dc5) {
  for (const b of buf) h = Math.imul(h ^ b, 0x01000193) >>> 0;
  return h;
}

const kFnv64Prime = 0x100000001b3n;
const kMask64 = (1n << 64n) - 1n;
function fnv1a64(buf, h = 0xcbf29ce484222325n) {
  for (const b of buf) h = ((h ^ BigInt(b)) * kFnv64Prime) & kMask64;
  return h;
}

function makeXorshift32(seed) {
  let x = seed >>> 0;
  return () => {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    return x;
  };
}

// One random string: length 1..24, each byte of one of four kinds chosen evenly: any byte,
// printable ASCII 20..7E, a high byte 80..FF, or an ASCII digit (the GB18030 four-byte shape).
function randomString(next) {
  const len = 1 + (next() % 24);
  const bytes = [];
  for (let i = 0; i < len; ++i) {
    const kind = next() % 4;
    if (kind === 0) bytes.push(next() & 0xff);
    else if (kind === 1) bytes.push(0x20 + (next() % 0x5f));
    else if (kind === 2) bytes.push(0x80 + (next() % 0x80));
    else bytes.push(0x30 + (next() % 10));
  }
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Binary writer.

class Writer {
  constructor() { this.parts = []; }
  u8(v) { this.parts.push(Buffer.from([v & 0xff])); }
  u16(v) { const b = Buffer.alloc(2); b.writeUInt16LE(v); this.parts.push(b); }
  u32(v) { const b = Buffer.alloc(4); b.writeUInt32LE(v >>> 0); this.parts.push(b); }
  u64(v) { const b = Buffer.alloc(8); b.writeBigUInt64LE(v); this.parts.push(b); }
  bytes(a) { this.parts.push(Buffer.from(a)); }
  record(cps) {
    if (cps.length > 255) fail('record too long');
    this.u8(cps.length);
    for (const cp of cps) this.bytes([(cp >> 16) & 0xff, (cp >> 8) & 0xff, cp & 0xff]);
  }
  save(file) {
    const data = Buffer.concat(this.parts);
    fs.writeFileSync(path.join(dataDir, file), data);
    console.log(`wrote ${file} (${data.length} bytes)`);
  }
}

// ---------------------------------------------------------------------------------------------
// C++ tables.

function checkedIndex(name, size, maxValue) {
  const a = indexes[name];
  if (!Array.isArray(a) || a.length > size) fail(`index ${name} has an unexpected size`);
  const out = new Array(size).fill(0);
  a.forEach((v, i) => {
    if (v === null) return;
    if (!Number.isInteger(v) || v <= 0x7f || v > maxValue) fail(`index ${name} pointer ${i} holds ${v}`);
    out[i] = v;
  });
  return out;
}

function cppArray(type, name, values, comment) {
  const lines = [];
  for (let i = 0; i < values.length; i += 12) {
    lines.push('    ' + values.slice(i, i + 12).map((v) => '0x' + v.toString(16).toUpperCase()).join(', ') + ',');
  }
  return `// ${comment}\nextern const ${type} ${name}[${values.length}] = {\n${lines.join('\n')}\n};\n`;
}

const kJis0208Size = 11280;   // pointers (FC - C1) * 188 + (FC - 41) + 1
const kEucKrSize = 23940;     // (FE - 81) * 190 + (FE - 41) + 1
const kGb18030Size = 23940;   // (FE - 81) * 190 + (FE - 41) + 1
const kBig5Size = 19782;      // (FE - 81) * 157 + (FE - 62) + 1

const jis0208 = checkedIndex('jis0208', kJis0208Size, 0xffff);
const eucKr = checkedIndex('euc-kr', kEucKrSize, 0xffff);
const gb18030 = checkedIndex('gb18030', kGb18030Size, 0xffff);
const big5 = checkedIndex('big5', kBig5Size, 0x10ffff);
const win1251 = checkedIndex('windows-1251', 128, 0xffff);
const ranges = indexes['gb18030-ranges'];
if (!Array.isArray(ranges) || ranges[0][0] !== 0 || ranges[0][1] !== 0x80) fail('unexpected gb18030 ranges');
for (let i = 1; i < ranges.length; ++i) {
  if (!(ranges[i][0] > ranges[i - 1][0] && ranges[i][1] > ranges[i - 1][1])) fail('gb18030 ranges not ascending');
}
for (let p = 8836; p <= 10715; ++p) {
  if (jis0208[p] !== 0) fail('jis0208 has an entry in the user-defined area');
}
if (win1251.some((v) => v === 0)) fail('windows-1251 has an unmapped byte');

const cpp = [];
cpp.push(`// Generated by tools/codec/gen_codec_tables.js from the WHATWG index data of the npm package
// text-encoding 0.7.0 (encoding-indexes.js); do not edit. The data predates the GB18030-2022
// revision of the index and is pinned on purpose. Each table maps a pointer (or a byte - 0x80) to
// a code point, 0 where the index has no entry.
#include <cstdint>

#include "brenvoria/base/codec.h"

namespace brv::base::codec_detail {
`);
cpp.push(cppArray('std::uint16_t', 'kJis0208', jis0208, 'index jis0208, pointer to code point.'));
cpp.push(cppArray('std::uint16_t', 'kEucKr', eucKr, 'index EUC-KR, pointer to code point.'));
cpp.push(cppArray('std::uint16_t', 'kGb18030', gb18030, 'index gb18030, pointer to code point.'));
cpp.push(cppArray('std::uint32_t', 'kBig5', big5, 'index Big5 (HKSCS included), pointer to code point.'));
cpp.push(cppArray('std::uint16_t', 'kWindows1251', win1251, 'index windows-1251, byte - 0x80 to code point.'));
cpp.push(`// index gb18030 ranges: {pointer, code point} at the start of each run, ascending.
extern const Gb18030Range kGb18030Ranges[${ranges.length}] = {
${ranges.map((r) => `    {${r[0]}, 0x${r[1].toString(16).toUpperCase()}},`).join('\n')}
};
`);
cpp.push('}  // namespace brv::base::codec_detail\n');
fs.writeFileSync(tablesOut, cpp.join('\n'));
console.log(`wrote ${path.relative(repo, tablesOut)} (ranges: ${ranges.length})`);

// The sizes the header declares must match.
const header = fs.readFileSync(path.join(repo, 'base', 'include', 'brenvoria', 'base', 'codec.h'), 'utf8');
for (const [name, size] of [['kJis0208Size', kJis0208Size], ['kEucKrSize', kEucKrSize],
                            ['kGb18030Size', kGb18030Size], ['kBig5Size', kBig5Size],
                            ['kGb18030RangeCount', ranges.length]]) {
  if (!header.includes(`${name} = ${size};`)) fail(`codec.h must declare ${name} = ${size};`);
}

// ---------------------------------------------------------------------------------------------
// Golden data.

fs.mkdirSync(dataDir, {recursive: true});

for (const c of codecs.slice(0, 4)) {
  const w = new Writer();
  for (let b = 0; b < 256; ++b) w.record(decodeCps(c.label, [b]));
  for (let lead = 0x80; lead < 0x100; ++lead) {
    for (let trail = 0; trail < 0x100; ++trail) w.record(decodeCps(c.label, [lead, trail]));
  }
  w.save(`pairs_${c.name}.bin`);
}
{
  const w = new Writer();
  for (let b = 0; b < 256; ++b) w.record(decodeCps('windows-1251', [b]));
  w.save('singles_windows_1251.bin');
}

// GB18030 four-byte sequences.
{
  const w = new Writer();
  for (let b1 = 0x81; b1 <= 0xfe; ++b1) {
    for (let b2 = 0x30; b2 <= 0x39; ++b2) {
      let h = 0xcbf29ce484222325n;
      for (let b3 = 0x81; b3 <= 0xfe; ++b3) {
        for (let b4 = 0x30; b4 <= 0x39; ++b4) h = fnv1a64(utf8Bytes(decodeCps('gbk', [b1, b2, b3, b4])), h);
      }
      w.u64(h);
    }
  }
  w.save('gb18030_four_byte_hashes.bin');
}
{
  const pointerBytes = (p) => {
    const b4 = 0x30 + (p % 10); p = Math.floor(p / 10);
    const b3 = 0x81 + (p % 126); p = Math.floor(p / 126);
    const b2 = 0x30 + (p % 10); p = Math.floor(p / 10);
    return [0x81 + p, b2, b3, b4];
  };
  const pointers = new Set();
  for (const [p] of ranges) for (const d of [-1, 0, 1]) pointers.add(p + d);
  for (const p of [7457, 39419, 39420, 188999, 189000, 189001, 1237575, 1237576]) pointers.add(p);
  const inputs = [];
  for (const p of [...pointers].sort((a, b) => a - b)) {
    const bytes = pointerBytes(p);
    if (p >= 0 && bytes[0] <= 0xfe) inputs.push(bytes);
  }
  const next = makeXorshift32(0x9e3779b9);
  const shaped = [() => 0x81 + (next() % 126), () => 0x30 + (next() % 10), () => 0x81 + (next() % 126), () => 0x30 + (next() % 10)];
  for (let i = 0; i < kRandomFourByteSamples; ++i) {
    inputs.push(shaped.map((f) => (next() % 8 === 0 ? next() & 0xff : f())));
  }
  const w = new Writer();
  w.u32(inputs.length);
  for (const bytes of inputs) {
    w.bytes(bytes);
    w.record(decodeCps('gbk', bytes));
  }
  w.save('gb18030_four_byte_samples.bin');
}

// Random strings over every codec.
{
  const next = makeXorshift32(kRandomSeed);
  const w = new Writer();
  w.u32(kRandomSeed);
  w.u32(kRandomCount);
  for (let i = 0; i < kRandomCount; ++i) {
    const bytes = randomString(next);
    w.u32(fnv1a32(utf8Bytes(decodeCps(codecs[i % 8].label, bytes))));
  }
  w.save('random_strings.bin');
}

// The Shift_JIS encoder, written from the standard's steps over the package's jis0208 index:
// the pointer of a code point is its first pointer outside 8272..8835 (the duplicated NEC
// row 89..92 block that the encoder skips in favour of the IBM rows). The package's own encoder
// agrees on every mappable code point; for unmappable ones it returns garbage (its pointer search
// yields -1 where the step expects null), so it is only a cross-check here.
{
  const inverse = new Map();
  indexes['jis0208'].forEach((cp, pointer) => {
    if (cp === null || (pointer >= 8272 && pointer <= 8835)) return;
    if (!inverse.has(cp)) inverse.set(cp, pointer);
  });
  const encode = (cp) => {
    if (cp <= 0x80) return cp;
    if (cp === 0xa5) return 0x5c;
    if (cp === 0x203e) return 0x7e;
    if (cp >= 0xff61 && cp <= 0xff9f) return cp - 0xff61 + 0xa1;
    if (cp === 0x2212) cp = 0xff0d;
    const pointer = inverse.get(cp);
    if (pointer === undefined) return null;
    const lead = Math.floor(pointer / 188);
    const trail = pointer % 188;
    return ((lead + (lead < 0x1f ? 0x81 : 0xc1)) << 8) | (trail + (trail < 0x3f ? 0x40 : 0x41));
  };
  const w = new Writer();
  let mapped = 0;
  for (let cp = 0; cp < 0x10000; ++cp) {
    const v = cp >= 0xd800 && cp <= 0xdfff ? null : encode(cp);
    if (v !== null) {
      ++mapped;
      const pkg = encoderIn(cp);
      const mine = v < 0x100 ? [v] : [v >> 8, v & 0xff];
      if (pkg === null || pkg.join() !== mine.join()) fail(`Shift_JIS encoder disagrees with the package at U+${cp.toString(16)}`);
    } else if (cp < 0xd800 || cp > 0xdfff) {
      // The package's not-found pointer -1 comes out as the bytes 80 3F.
      const pkg = encoderIn(cp);
      if (pkg !== null && pkg.join() !== '128,63') fail(`the package encodes U+${cp.toString(16)}, which is unmappable here`);
    }
    w.u16(v === null ? 0xffff : v);
  }
  w.save('shift_jis_encoder.bin');
  console.log(`Shift_JIS encoder: ${mapped} mappable BMP code points`);
}
