#include "widgets/spectrum_display.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

namespace zvt {

namespace {

constexpr double kFall = 0.06;      // of the height per update
constexpr double kPeakFall = 0.02;  // the peak marks fall slower

}  // namespace

SpectrumDisplay::SpectrumDisplay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SpectrumDisplay::setRange(double floorDb, double topDb) {
    floor_ = floorDb;
    top_ = topDb;
    update();
}

void SpectrumDisplay::setBands(const std::vector<double>& levelsDb) {
    if (!levelsDb.empty() && levelsDb.size() != bars_.size()) {
        bars_.assign(levelsDb.size(), 0.0);
        peaks_.assign(levelsDb.size(), 0.0);
    }
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        const double f = i < levelsDb.size()
                             ? std::clamp((levelsDb[i] - floor_) / (top_ - floor_), 0.0, 1.0)
                             : 0.0;
        bars_[i] = std::max(f, bars_[i] - kFall);
        peaks_[i] = std::max(bars_[i], peaks_[i] - kPeakFall);
    }
    update();
}

void SpectrumDisplay::clear() {
    std::fill(bars_.begin(), bars_.end(), 0.0);
    std::fill(peaks_.begin(), peaks_.end(), 0.0);
    update();
}

void SpectrumDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (bars_.empty()) return;
    const auto count = static_cast<int>(bars_.size());
    const int rows = std::max(1, height() / 2);  // dotted: one lit row in two
    for (int i = 0; i < count; ++i) {
        const auto bar = static_cast<std::size_t>(i);
        // The bars share the width out evenly, with a one-pixel gap after each.
        const int x = i * width() / count;
        const int barWidth = std::max(1, (i + 1) * width() / count - x - 1);
        const auto lit = static_cast<int>(bars_[bar] * rows + 0.5);
        const auto peak = static_cast<int>(peaks_[bar] * rows + 0.5);
        for (int r = 0; r < rows; ++r) {
            const int y = height() - 2 * (r + 1);
            const bool on = r < lit || (r == peak - 1 && peak > 0);
            painter.fillRect(x, y + 1, barWidth, 1, on ? lit_ : field_);
        }
    }
}

void SpectrumDisplay::mouseDoubleClickEvent(QMouseEvent* event) {
    emit doubleClicked();
    event->accept();
}

}  // namespace zvt
