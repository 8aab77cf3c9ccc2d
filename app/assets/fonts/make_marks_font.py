#!/usr/bin/python3
"""make_marks_font.py <destination font>

Writes "Novarel Marks", a TrueType face that draws only the directional isolates U+2066 to
U+2069, as nothing.

The app wraps text from outside (a panel, a subscription) in these isolates, and few faces
have them. Qt then searches the system's faces for a glyph for each; on Windows that search
opens faces without outlines (a bitmap colour emoji face) through GDI, where Qt reads outline
metrics such a face does not have and crashes. The app names this face first among the
stand-ins of every face it uses, so the search ends here.
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

FAMILY = "Novarel Marks"
ISOLATES = {0x2066: "uni2066", 0x2067: "uni2067", 0x2068: "uni2068", 0x2069: "uni2069"}
UNITS_PER_EM = 1000


def blank():
    return TTGlyphPen(None).glyph()


def notdef():
    # A box, as every face's first glyph is drawn where the face has none.
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, 700))
    pen.lineTo((450, 700))
    pen.lineTo((450, 0))
    pen.closePath()
    return pen.glyph()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    order = [".notdef", "space", *ISOLATES.values()]
    builder = FontBuilder(UNITS_PER_EM, isTTF=True)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap({0x20: "space", **ISOLATES})
    glyphs = {name: blank() for name in order}
    glyphs[".notdef"] = notdef()
    builder.setupGlyf(glyphs)
    metrics = {name: (0, 0) for name in order}
    metrics[".notdef"] = (500, 50)
    metrics["space"] = (250, 0)
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": FAMILY, "styleName": "Regular",
                            "uniqueFontIdentifier": FAMILY + " Regular", "fullName": FAMILY,
                            "psName": "NovarelMarks-Regular", "version": "Version 1.000"})
    builder.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200,
                     ulUnicodeRange1=1 << 31)  # General Punctuation
    builder.setupPost()
    builder.save(sys.argv[1])


if __name__ == "__main__":
    main()
