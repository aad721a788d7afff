// The pictures of the format list: one 20 x 20 icon per catalogue category and
// the expand glyph, drawn by the program itself. Main thread.
#pragma once

#include <QPixmap>

namespace zelvo {

inline constexpr int kCategoryIconSize = 20;
// A badge in a colour of its own with the category's short tag; an empty
// picture outside the catalogue.
QPixmap CategoryIcon(int category);
// A triangle pointing right (collapsed) or down (expanded), 16 x 16.
QPixmap ExpandGlyph(bool expanded);
// The drop button's arrow, pointing where the list opens, 10 x 10.
QPixmap DropArrow(bool down);

}  // namespace zelvo
