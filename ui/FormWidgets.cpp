/*
 * Paints the label's text itself: the text is cut into words at whitespace, the words are packed
 * greedily into lines no wider than the label, and the lines are drawn from the top with a pitch
 * that shrinks to fit the label's height.
 */
#include "FormWidgets.h"

#include <QPainter>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace dolvane {

void BlankWrapLabel::paintEvent(QPaintEvent*) {
    const QFontMetrics metrics(font());
    QStringList lines;
    QString line;
    static const QRegularExpression kWord(QStringLiteral("(\\s*)(\\S+)"));
    for (auto it = kWord.globalMatch(text()); it.hasNext();) {
        const QRegularExpressionMatch word = it.next();
        const QString candidate = line + word.captured(1) + word.captured(2);
        // The first word of a line is always taken whole, even when it alone is wider than the
        // label. At a break, the word's leading blanks are dropped.
        if (line.isEmpty() || metrics.horizontalAdvance(candidate) <= width()) {
            line = candidate;
        } else {
            lines << line;
            line = word.captured(2);
        }
    }
    if (!line.isEmpty()) {
        lines << line;
    }
    if (lines.isEmpty()) {
        return;
    }
    // Example: 5 lines in a 40-pixel label with 15-pixel spacing give min(15, 8) = 8. The max
    // keeps the pitch at 1 when there are more lines than pixels.
    const int pitch =
        std::min(metrics.lineSpacing(), std::max(1, height() / static_cast<int>(lines.size())));
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    for (int i = 0; i < lines.size(); ++i) {
        painter.drawText(0, i * pitch + metrics.ascent(), lines[i]);
    }
}

}  // namespace dolvane
