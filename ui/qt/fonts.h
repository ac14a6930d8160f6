#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include "form_layout.h"

namespace msg2mbx {

// `family` at 8 points, else the next of `fallbacks` that is installed, else the system's sans.
QFont WindowFont(const QString& family, const QStringList& fallbacks = {}, bool bold = false,
                 bool italic = false);
// The font the layout names, its fallback after it.
QFont WindowFont(const layout::Font& font);

// The font of the window and the chooser, layout::kDialogFont: "MS Sans Serif" at 8 points, else
// Liberation Sans, which has the widths of the sans the layouts were made for (the system's sans
// is wider and would cut texts).
QFont DialogFont();

}  // namespace msg2mbx
