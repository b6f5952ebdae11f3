#!/usr/bin/env python3
# Makes the committed standard-image, cursor and executable fixtures of the formats tests with
# outside tools, and the expected RGBA beside them. Run once from this directory; needs
# imagemagick (convert-im6.q16), libjpeg-turbo-progs, icoutils and binutils-mingw-w64.
#   src.rgba         the 7 x 5 source picture of the still images
#   *.rgba           raw RGBA as ImageMagick (or djpeg, for JPEG) decodes the image
#   anim_<n>.rgba, anim_dispose_<n>.rgba   the coalesced frames of the GIF animations
#   cursor16.rgba    the picture inside the cursors and executables
import os
import struct
import subprocess

IM = "/usr/bin/convert-im6.q16"
W, H = 7, 5


def run(*args, **kw):
    subprocess.run(args, check=True, **kw)


def source_pixels():
    px = bytearray()
    for y in range(H):
        for x in range(W):
            r = (x * 37 + y * 11) & 0xFF
            g = (255 - x * 29) & 0xFF
            b = (y * 53 + 7) & 0xFF
            a = 255 if (x + y) % 3 else (x * 40 + 20) & 0xFF
            px += bytes((r, g, b, a))
    return bytes(px)


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


def im_rgba(src, out):
    # ImageMagick's own reading of the file, as 8-bit RGBA. Its TGA writer stores the top row
    # first but flags the file bottom-left, and its reader only records that orientation:
    # -auto-orient applies it, giving the pixels the file really describes.
    run(IM, src, "-auto-orient", "-depth", "8", "rgba:" + out)


def main():
    write("src.rgba", source_pixels())
    size = f"{W}x{H}"
    raw = ["-size", size, "-depth", "8", "rgba:src.rgba"]
    opaque = raw + ["-background", "#204060", "-alpha", "remove"]
    few = ["-size", "8x4", "xc:", "-sparse-color", "Barycentric", "0,0 red 7,0 blue 0,3 yellow"]

    # PNG: 8-bit RGBA, 16-bit RGBA, palette with transparency, grey with alpha.
    run(IM, *raw, "PNG32:png_rgba8.png")
    run(IM, *raw, "-depth", "16", "PNG64:png_rgba16.png")
    run(IM, *raw, "-colors", "6", "PNG8:png_palette.png")
    run(IM, *raw, "-colorspace", "Gray", "-define", "png:color-type=4", "-define", "png:bit-depth=8",
        "png_grey_alpha.png")
    # BMP: 1, 4, 8, 24 and 32 bits per pixel.
    run(IM, *few, "-monochrome", "-type", "Palette", "BMP3:bmp_1.bmp")
    run(IM, *few, "-colors", "12", "-type", "Palette", "BMP3:bmp_4.bmp")
    run(IM, *opaque, "-colors", "40", "-type", "Palette", "-compress", "None", "BMP3:bmp_8.bmp")
    run(IM, *opaque, "-type", "TrueColor", "BMP3:bmp_24.bmp")
    run(IM, *raw, "-type", "TrueColorAlpha", "BMP:bmp_32.bmp")
    # TGA: RGBA, and run-length encoded RGB.
    run(IM, *raw, "TGA:tga_rgba.tga")
    run(IM, *opaque, "-compress", "RLE", "TGA:tga_rle.tga")
    for name in ["png_rgba8.png", "png_rgba16.png", "png_palette.png", "png_grey_alpha.png", "bmp_1.bmp",
                 "bmp_4.bmp", "bmp_8.bmp", "bmp_24.bmp", "bmp_32.bmp", "tga_rgba.tga", "tga_rle.tga"]:
        im_rgba(name, name.rsplit(".", 1)[0] + ".rgba")

    # GIF: two frames, the second smaller, offset and partly transparent, delays 0.1 s and 0.25 s.
    run(IM, "-size", "6x4", "xc:#ff0000", "f1.gif")
    run(IM, "-size", "3x2", "xc:#00ff00", "-fill", "none", "-draw", "color 0,0 point", "-page", "+2+1",
        "f2.gif")
    run(IM, "-dispose", "none", "-delay", "10", "f1.gif", "-delay", "25", "f2.gif", "-loop", "0", "anim.gif")
    run(IM, "anim.gif", "-coalesce", "-depth", "8", "rgba:anim_%d.rgba")
    # GIF disposal: "background" clears the frame's area, "previous" restores what was under
    # it; the third frame is interlaced.
    run(IM, "-size", "3x2", "xc:#0000ff", "f3.gif")
    run(IM, "-size", "2x3", "xc:#ffff00", "-interlace", "GIF", "-page", "+3+0", "f4.gif")
    run(IM, "-delay", "5", "-dispose", "none", "f1.gif", "-dispose", "background", "-page", "+1+1", "f2.gif",
        "-dispose", "previous", "-page", "+2+2", "f3.gif", "-dispose", "none", "f4.gif", "-loop", "0",
        "anim_dispose.gif")
    run(IM, "anim_dispose.gif", "-coalesce", "-depth", "8", "rgba:anim_dispose_%d.rgba")
    for f in ("f1.gif", "f2.gif", "f3.gif", "f4.gif"):
        os.remove(f)

    # JPEG: baseline colour, progressive, greyscale; expected pixels from djpeg.
    run(IM, *opaque, "ppm:jsrc.ppm")
    run("cjpeg", "-quality", "90", "-outfile", "jpeg_baseline.jpg", "jsrc.ppm")
    run("cjpeg", "-quality", "80", "-progressive", "-outfile", "jpeg_progressive.jpg", "jsrc.ppm")
    run("cjpeg", "-quality", "85", "-grayscale", "-outfile", "jpeg_grey.jpg", "jsrc.ppm")
    os.remove("jsrc.ppm")
    for name in ["jpeg_baseline.jpg", "jpeg_progressive.jpg", "jpeg_grey.jpg"]:
        out = subprocess.run(["djpeg", "-pnm", name], check=True, capture_output=True).stdout
        write(name.rsplit(".", 1)[0] + ".rgba", pnm_to_rgba(out))

    run_length_bmps_and_ink_jpegs()

    # Cursors: a 32-bit DIB cursor and a PNG-compressed one, hotspot (3, 2), from a 16 x 16
    # picture whose transparent pixels are (0, 0, 0, 0).
    curpx = bytearray()
    for y in range(16):
        for x in range(16):
            if (x - y) % 5 == 0:
                curpx += bytes((0, 0, 0, 0))
            else:
                curpx += bytes(((x * 16) & 0xFF, (y * 16) & 0xFF, 0x80, 0xFF if x < 12 else 0x90))
    write("cursor16.rgba", bytes(curpx))
    run(IM, "-size", "16x16", "-depth", "8", "rgba:cursor16.rgba", "PNG32:cursor16.png")
    run("icotool", "-c", "--cursor", "--hotspot-x=3", "--hotspot-y=2", "-o", "cursor_dib.cur", "cursor16.png")
    run("icotool", "-c", "--cursor", "--hotspot-x=3", "--hotspot-y=2", "-r", "cursor16.png", "-o",
        "cursor_png.cur")
    os.remove("cursor16.png")
    # An animated cursor of the two cursors (rate 6 and 30 sixtieths), for an executable.
    with open("cursor_dib.cur", "rb") as f:
        c1 = f.read()
    with open("cursor_png.cur", "rb") as f:
        c2 = f.read()
    write("anim.ani", ani_file([c1, c2], [6, 30]))

    # Executables carrying the cursors as resources, 64- and 32-bit; one with only the
    # animated cursor.
    write("cursor.rc", b'100 CURSOR "cursor_dib.cur"\n')
    write("ani.rc", b'200 ANICURSOR "anim.ani"\n')
    for arch, prefix in [("64", "x86_64-w64-mingw32-"), ("32", "i686-w64-mingw32-")]:
        entry = "start" if arch == "64" else "_start"
        run(prefix + "as", "-o", "start.o", input=f".globl {entry}\n{entry}:\n ret\n".encode())
        for rc, exe in [("cursor.rc", f"cursor{arch}.exe"), ("ani.rc", f"ani{arch}.exe")]:
            run(prefix + "windres", "--preprocessor=cpp", rc, "-O", "coff", "-o", "res.o")
            run(prefix + "ld", "--subsystem", "windows", "-e", entry, "start.o", "res.o", "-o", exe)
            os.remove("res.o")
        os.remove("start.o")
    os.remove("ani32.exe")
    os.remove("cursor.rc")
    os.remove("ani.rc")


def rle_bmp(w, h, bits, palette, data):
    # A BMP with the 40-byte header, compression 1 (RLE8) or 2 (RLE4) and the given palette.
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 1 if bits == 8 else 2, len(data), 2835, 2835,
                       len(palette), 0)
    pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    offset = 14 + len(info) + len(pal)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + pal + data


def run_length_bmps_and_ink_jpegs():
    # Needs only ImageMagick; the expected RGBA is ImageMagick's reading of each file.
    raw = ["-size", f"{W}x{H}", "-depth", "8", "rgba:src.rgba"]
    opaque = raw + ["-background", "#204060", "-alpha", "remove"]
    # RLE8 as ImageMagick writes it (runs, end of line, end of bitmap).
    run(IM, *opaque, "-colors", "40", "-type", "Palette", "-compress", "RLE", "BMP3:bmp_rle8.bmp")
    # ImageMagick writes no delta, literal or RLE4 codes, so these two are written here. Each ends
    # with end of bitmap followed by an end of line, which ImageMagick reads past the end.
    pal = [(10, 20, 30), (200, 0, 0), (0, 200, 0), (0, 0, 200), (255, 255, 0), (0, 255, 255), (255, 0, 255)]
    # 6 x 4 RLE8: row 0 a run and three literals (padded); row 1 one pixel, then a delta of
    # (2, 1) to row 2, a run of 5 that goes on into row 3, an end of line that starts row 3
    # again, one pixel, and the end of bitmap; the skipped pixels keep palette entry 0.
    write("bmp_rle8_delta.bmp", rle_bmp(6, 4, 8, pal[:6], bytes([
        3, 1, 0, 3, 2, 3, 4, 0, 0, 0,
        1, 2, 0, 2, 2, 1, 5, 4, 0, 0,
        1, 5, 0, 1, 0, 0])))
    # 5 x 3 RLE4: a run of alternating indices; three literals, a delta, one pixel; five
    # literals (padded) and the end of bitmap.
    write("bmp_rle4.bmp", rle_bmp(5, 3, 4, pal, bytes([
        5, 0x12, 0, 0,
        0, 3, 0x34, 0x50, 0, 2, 1, 0, 1, 0x60, 0, 0,
        0, 5, 0x12, 0x34, 0x50, 0, 0, 1, 0, 0])))
    # JPEG with four channels: ImageMagick writes CMYK through libjpeg's YCCK transform (Adobe
    # marker transform 2); the CMYK file is the same file with that flag set to 0 (no transform),
    # whose channels are then read as CMYK directly.
    run(IM, *opaque, "-colorspace", "CMYK", "-quality", "90", "jpeg_ycck.jpg")
    with open("jpeg_ycck.jpg", "rb") as f:
        ycck = bytearray(f.read())
    assert ycck[2:4] == b"\xff\xee" and ycck[6:11] == b"Adobe" and ycck[17] == 2
    ycck[17] = 0
    write("jpeg_cmyk.jpg", bytes(ycck))
    for name in ["bmp_rle8.bmp", "bmp_rle8_delta.bmp", "bmp_rle4.bmp", "jpeg_ycck.jpg", "jpeg_cmyk.jpg"]:
        im_rgba(name, name.rsplit(".", 1)[0] + ".rgba")


def pnm_to_rgba(data):
    parts = data.split(maxsplit=4)
    magic, w, h, maxval, rest = parts[0], int(parts[1]), int(parts[2]), int(parts[3]), parts[4]
    assert maxval == 255
    out = bytearray()
    if magic == b"P6":
        for i in range(w * h):
            out += rest[i * 3:i * 3 + 3] + b"\xff"
    else:
        for i in range(w * h):
            out += bytes((rest[i], rest[i], rest[i], 255))
    return bytes(out)


def chunk(cid, data):
    pad = b"\0" if len(data) % 2 else b""
    return cid + struct.pack("<I", len(data)) + data + pad


def ani_file(icons, rates):
    anih = struct.pack("<9I", 36, len(icons), len(icons), 0, 0, 0, 0, 6, 1)
    fram = b"fram" + b"".join(chunk(b"icon", c) for c in icons)
    body = b"ACON" + chunk(b"anih", anih) + chunk(b"rate", struct.pack(f"<{len(rates)}I", *rates)) + \
        chunk(b"LIST", fram)
    return b"RIFF" + struct.pack("<I", len(body)) + body


if __name__ == "__main__":
    main()
