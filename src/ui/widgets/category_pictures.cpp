/*
 * Draws the format list's small pictures at run time with QPainter instead of loading image files.
 * Each function paints on a new transparent pixmap and returns it, so nothing is cached or shared
 * between calls. CategoryIcon gives each category a coloured rounded badge with its short tag.
 * ExpandGlyph and DropArrow draw filled triangles.
 */
#include "ui/widgets/category_pictures.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <iterator>

#include "settings/format_catalogue.h"

namespace zelvo {

namespace {

// Short tags of the device categories, in table order.
constexpr const char* kTags[] = {"iPod", "iPh", "TV",  "G1", "PSP", "PS3", "Zune", "WM",  "Ar",
                                 "Zen",  "iR",  "San", "360", "Wii", "3G",  "BB",   "N",   "PPC",
                                 "MOV",  "FLV", "Gb",  "HD",  "MKV", "VID", "AUD"};

}  // namespace

// Both bounds are checked because the tag table and the catalogue each have to cover the category.
// A category past either one gets an empty pixmap rather than an out-of-range read of kTags.
QPixmap CategoryIcon(int category) {
  if (category < 0 || category >= static_cast<int>(DeviceCatalogue().size()) ||
      category >= static_cast<int>(std::size(kTags)))
    return {};
  QPixmap picture(kCategoryIconSize, kCategoryIconSize);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // Hues spread round the colour circle, neighbours far apart.
  const QColor fill = QColor::fromHsv((category * 137) % 360, 150, 200);
  QPainterPath badge;
  // The badge is inset by 1 pixel on each side so that its outline, drawn with a darker pen, stays
  // inside the 20 x 20 pixmap.
  badge.addRoundedRect(QRectF(1, 1, kCategoryIconSize - 2, kCategoryIconSize - 2), 4, 4);
  painter.fillPath(badge, fill);
  painter.setPen(fill.darker(140));
  painter.drawPath(badge);
  const QString tag = QString::fromLatin1(kTags[category]);
  QFont font("DejaVu Sans");
  font.setBold(true);
  // Longer tags get smaller type so they fit the badge: "iPod" is drawn at 6 px, "PSP" at 7 px and
  // "TV" at 9 px.
  font.setPixelSize(tag.size() > 3 ? 6 : tag.size() == 3 ? 7 : 9);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, kCategoryIconSize, kCategoryIconSize), Qt::AlignCenter, tag);
  return picture;
}

QPixmap ExpandGlyph(bool expanded) {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x4A, 0x6E, 0xA9));
  // The expanded triangle has its tip at the bottom centre (8, 11); the collapsed one has its tip
  // at the right middle (11, 8).
  const QPolygonF triangle = expanded ? QPolygonF({QPointF(3, 5), QPointF(13, 5), QPointF(8, 11)})
                                      : QPolygonF({QPointF(5, 3), QPointF(11, 8), QPointF(5, 13)});
  painter.drawPolygon(triangle);
  return picture;
}

QPixmap DropArrow(bool down) {
  QPixmap picture(10, 10);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x40, 0x40, 0x40));
  // The down arrow's tip is at y 8 and the up arrow's tip is at y 2; both share the same
  // 8-pixel-wide base.
  painter.drawPolygon(down ? QPolygonF({QPointF(1, 3), QPointF(9, 3), QPointF(5, 8)})
                           : QPolygonF({QPointF(1, 7), QPointF(9, 7), QPointF(5, 2)}));
  return picture;
}

}  // namespace zelvo
