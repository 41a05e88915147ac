#pragma once

namespace zid {

// The font the program carries for its run-time text (ResourcePack::kFallbackFontName, a
// subset of a CJK font with the glyphs of its fixed texts, under a family name of its own):
// on a desktop with no Chinese font, message boxes and labels would otherwise show boxes.
//
// install() hands it to fontconfig's current configuration as an application font, so that
// Pango finds it, once per process; later calls only return the first call's result. It takes
// no font's place: fontconfig ranks fonts by how well they match the request (the face, then
// the language zh-cn), and an installed font that covers Chinese matches the language where
// the subset, holding a few hundred characters, does not; it is reached only for characters
// the fonts ranked before it lack. Anything that fails (no entry, no memory file) leaves the
// text as it was without it. Call it before the first text is laid out: a Pango font map
// reads fontconfig's font list once, at its first text (TextLayout and MessageBoxView, the
// program's only users of Pango, call it first).
class FallbackFont {
 public:
  // True when the font was added (by this call or an earlier one).
  static bool install();
};

}  // namespace zid
