#pragma once

namespace zid {

// The face labels and message boxes are written in, as the program's texts were designed
// for it (UTF-8). Where it is not installed, fontconfig substitutes a face for the text's
// language (zh-cn), so Han characters and digits still come from one font.
constexpr char kLabelFace[] = "微软雅黑";

}  // namespace zid
