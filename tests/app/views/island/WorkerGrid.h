#pragma once
// Reads a 42 × 36 worker picture back as its 14 × 12 cell grid, one letter a cell: '.'
// transparent, 'm' mint, 'v' violet, 'o' orange, 'l' light, 'd' dark, 'w' white, '?' anything
// else, '#' a cell whose nine pixels differ (anti-aliasing or a misplaced edge).

#include <QImage>
#include <string>
#include <vector>

#include "app/views/common/Palette.h"

namespace korvane::testing {

inline char cellLetter(QRgb pixel) {
    if (qAlpha(pixel) == 0) return '.';
    const QColor colour = QColor::fromRgba(pixel);
    const std::pair<char, QColor> known[] = {
        {'m', palette::mint()},
        {'v', palette::violet()},
        {'o', palette::systemOrange()},
        {'l', QColor::fromRgbF(0.46f, 0.38f, 0.98f)},
        {'d', QColor::fromRgbF(0.06f, 0.09f, 0.17f)},
        {'w', QColor(Qt::white)},
    };
    for (const auto& [letter, expected] : known)
        if (colour.rgba() == expected.rgba()) return letter;
    return '?';
}

inline std::vector<std::string> workerGrid(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    std::vector<std::string> rows;
    for (int y = 0; y < 12; ++y) {
        std::string row;
        for (int x = 0; x < 14; ++x) {
            const QRgb first = image.pixel(3 * x, 3 * y);
            bool uniform = true;
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx)
                    uniform = uniform && image.pixel(3 * x + dx, 3 * y + dy) == first;
            row += uniform ? cellLetter(first) : '#';
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace korvane::testing
