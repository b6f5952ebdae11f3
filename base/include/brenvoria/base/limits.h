// Safety caps applied to untrusted input (game files, save files, settings, host strings)
// before anything is allocated. Every cap has a one-line reason; a refusal is an error with a
// clear message, never a silent truncation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brv::base::limits {

// Host sample rates are clamped into this range once at creation, so a hostile rate can
// neither ask for a gigabyte ring nor a zero-length one. 768 kHz is the highest rate any
// consumer audio path uses.
inline constexpr std::uint32_t kMinSampleRate = 8'000;
inline constexpr std::uint32_t kMaxSampleRate = 768'000;

// Lowest sample rate a sound file may declare: a clip is converted to the mixer's rate, so
// each of its frames costs mixer rate / clip rate frames; at 1 kHz (no real recording is lower)
// a file grows at most 768-fold instead of a 1 Hz clip of a few bytes filling the sample cap.
inline constexpr std::uint32_t kMinClipSampleRate = 1'000;

// Default cap for reading a whole file into memory: far above any real game asset, small
// enough that a corrupt or hostile size can't exhaust the device.
inline constexpr std::uint64_t kMaxWholeFileBytes = 512ull * 1024 * 1024;

// Largest surface side and pixel count the renderer accepts (256 MiB of RGBA).
inline constexpr std::uint32_t kMaxSurfaceSide = 16'384;
inline constexpr std::uint64_t kMaxSurfacePixels = 67'108'864;

// Cursor images handed to the host are at most this many pixels on a side.
inline constexpr std::uint32_t kMaxCursorSide = 256;

// Bytes of one cursor file read from the game directory: an animated cursor of 256-pixel
// frames fits many times over, so a huge or endless file named as a cursor is refused unread.
inline constexpr std::uint64_t kMaxCursorFileBytes = 4ull * 1024 * 1024;

// Samples (all channels) one decoded sound may hold, before and after conversion to stereo at
// the mixer's rate: 512 MiB of floats, about 25 minutes of stereo 44.1 kHz, longer than any
// game's music track, so a hostile header or stream can't exhaust memory.
inline constexpr std::uint64_t kMaxDecodedAudioSamples = 134'217'728;

// Bytes one archive entry may inflate to: the entry is held whole in memory like a whole-file
// read, so a small deflate bomb fails here instead of exhausting the device.
inline constexpr std::uint64_t kMaxInflatedEntryBytes = 512ull * 1024 * 1024;

// Elements the resource-file XML tokenizer keeps open at once: real preview-menu and
// layered-image documents nest a handful deep, so a deeper document is hostile or broken.
inline constexpr std::uint32_t kMaxXmlDepth = 256;

// Bytes of one compiled script the program cache accepts: several times the largest real
// script, while what a hostile script can expand into while it is read stays bounded.
inline constexpr std::uint64_t kMaxScriptBytes = 32ull * 1024 * 1024;
// Records (commands, operands, operations, expression lists, rich-text nodes, ...) one compiled
// script may expand into while it is read: about twice what a script at the size cap holds with
// an ordinary mix of messages and commands, while a hostile script of tiny records stops here.
inline constexpr std::uint64_t kMaxScriptRecords = 8'388'608;

// Elements one script array variable may hold (SetArray, saved states): real games keep tables
// of a few thousand entries, and this bounds a hostile dimension list to about 100 MiB.
inline constexpr std::uint64_t kMaxScriptArrayElements = 4'194'304;

// Entries one backlog history keeps at most, whatever limit a script sets (0, "no limit",
// included): far above any real backlog, small enough that a script can't exhaust memory.
inline constexpr std::uint64_t kMaxHistoryEntries = 100'000;

// Named histories the script machine keeps: scripts use a handful; past the cap a new name is
// not created and its entry is dropped.
inline constexpr std::uint64_t kMaxHistoryNames = 256;

// Bytes all decoded frames of one animated GIF may hold together (each frame is a full canvas
// of RGBA): 512 MiB, far above any real animation, so a small file with thousands of frames
// can't exhaust memory.
inline constexpr std::uint64_t kMaxGifFrameBytes = 512ull * 1024 * 1024;

// Glyphs one bitmap font may index: legacy codes are 16-bit, so a real font has at most 65,536;
// the cap also bounds the inflated index a corrupt glyph count could ask for (18 MiB).
inline constexpr std::uint32_t kMaxPixelFontGlyphs = 1'048'576;

// Largest side of one bitmap-font glyph: glyphs are drawn at 4..256 pixels, so anything larger
// is corrupt; a lookup answers none instead of allocating up to 4 GiB.
inline constexpr std::uint32_t kMaxPixelGlyphSide = 1'024;

// Resource directories one executable's cursor search reads: real executables have a few
// hundred, and a self-referencing tree stops here instead of looping.
inline constexpr std::uint32_t kMaxPeDirectoryVisits = 16'384;

// Bytes one JSON save document (a save record, a bare script save, a runtime snapshot) may
// hold, checked on reading and on writing so every save that reports success can be loaded:
// a snapshot taken mid-transition carries two full-screen surfaces as byte lists (about 60 MB),
// so 256 MiB leaves room while a hostile file can't exhaust the device.
inline constexpr std::uint64_t kMaxSaveDocumentBytes = 256ull * 1024 * 1024;

// Nesting depth of one Calc expression text (brackets, call arguments, unary prefixes, "="
// chains and operator chains all count) and of Calc re-entered from inside Calc: hand-written
// expressions nest a few levels, and a hostile text fails here instead of exhausting the stack.
inline constexpr std::uint32_t kMaxCalcNesting = 128;

// Items one menu selection scans: the item count comes from a script-set "count" (up to
// 2^31-1 on a message window) and every item costs host calls; the preview-menu limit, so only
// a menu built from more text lines has items beyond it.
inline constexpr std::int64_t kMaxMenuScanItems = 65'536;

// Bytes one font file may hold when it is read whole: real CJK collections reach about 30 MB,
// so a hostile or mistaken path (a disk image named .ttf) can't exhaust the device.
inline constexpr std::uint64_t kMaxFontFileBytes = 128ull * 1024 * 1024;

// Character-map entries one font load walks over all its Unicode subtables: a real font maps
// at most the 1.1 million Unicode scalars a few times over, so a hostile font repeating
// full-range subtables thousands of times stops here instead of stalling the load.
inline constexpr std::uint64_t kMaxCharMapWalkEntries = 8'388'608;

// Largest side of one rasterised vector glyph: glyphs are drawn at 4..256 pixels, so a larger
// bitmap comes only from a corrupt outline; such a glyph is drawn empty with its advance.
inline constexpr std::uint32_t kMaxGlyphBitmapSide = 2'048;

// Coverage bytes one glyph cache may hold: 8,192 glyphs at 256 pixels could otherwise pin
// half a gigabyte; past the budget the cache is emptied before the next glyph goes in.
inline constexpr std::uint64_t kMaxGlyphCacheBytes = 32ull * 1024 * 1024;

// Bytes of one text that a text builtin builds (FixStr, StringOfChar, StringReplace, insert,
// ArrayToString and the like): far above any text a game shows or keeps, while a script asking
// for a terabyte of padding or replacements fails with an error instead of exhausting memory.
inline constexpr std::uint64_t kMaxBuiltinTextBytes = 64ull * 1024 * 1024;

// Zero-padding digits that inttostr and inttohex add at most; a wider request pads to this.
inline constexpr std::uint32_t kMaxNumberTextPadding = 65'535;

// Records of one database table: game tables hold a few thousand rows; doubling a table into
// itself in a loop stops here instead of exhausting memory.
inline constexpr std::uint64_t kMaxDbRecordsPerTable = 1'048'576;

// Cells over all database tables together (records times columns, summed): about 128 MiB of
// values, far above a game's data, and the bound on what column creation and copies may build.
inline constexpr std::uint64_t kMaxDbCells = 4'194'304;

// Bytes of one translation overlay document (a prepared overlay or one named by the host): a
// whole game's translated script is a few megabytes, so a FIFO, device or runaway file named
// as an overlay is refused instead of blocking the engine or exhausting memory.
inline constexpr std::uint64_t kMaxOverlayBytes = 64ull * 1024 * 1024;

// Bytes of one translation document a host submits: an answer to a batch request of a whole
// scene stays far below, while a hostile or mistaken document is refused before it is parsed.
inline constexpr std::uint64_t kMaxTranslationSubmissionBytes = 8ull * 1024 * 1024;

// Bytes of one translated text (any text of a submitted document, any overlay entry): a real
// line is a few hundred bytes, and a shown translation is laid out whole on every redraw, so a
// megabyte "line" would stall the engine and exhaust memory instead.
inline constexpr std::uint64_t kMaxTranslatedTextBytes = 8ull * 1024;

// Screen captures kept in the image cache: they stay out of the cache's own bounds (loads never
// evict them), so a script capturing under ever new names is bounded here instead; the oldest
// capture goes first when a new one would pass either bound.
inline constexpr std::uint64_t kMaxCaptureBytes = 512ull * 1024 * 1024;
inline constexpr std::size_t kMaxCaptures = 64;

}  // namespace brv::base::limits
