#include "app/statuslights.h"

#include <QPainter>
#include <QTimer>

#include <array>

namespace {

struct ColorPair {
    quint32 dim;
    quint32 bright;
};

// Compared in this order by both switches.
constexpr std::array<ColorPair, 4> Pairs = {{
    {LedColors::DarkRed, LedColors::Red},
    {LedColors::DarkGreen, LedColors::Green},
    {LedColors::DuskyRed, LedColors::Orange},
    {LedColors::Olive, LedColors::Yellow},
}};

constexpr std::array<quint32, 6> StartColors = {
    LedColors::DarkRed, LedColors::DarkGreen, LedColors::DarkGreen,
    LedColors::DarkGreen, LedColors::DuskyRed, LedColors::Olive,
};

constexpr int ActivityFlashMs = 50;

} // namespace

quint32 LedStartColor(int index)
{
    return StartColors.at(index);
}

QColor ColorFromStored(quint32 stored)
{
    return QColor(stored & 0xFF, (stored >> 8) & 0xFF, (stored >> 16) & 0xFF);
}

LedShape::LedShape(quint32 dimColor, QWidget *parent)
    : QWidget(parent)
    , m_fillColor(dimColor)
    , m_borderColor(dimColor)
{
}

void LedShape::setFillColor(quint32 stored)
{
    if (m_fillColor == stored)
        return;
    m_fillColor = stored;
    update();
}

void LedShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ColorFromStored(m_fillColor));
    painter.setPen(ColorFromStored(m_borderColor));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void LightOn(LedShape *light)
{
    for (const ColorPair &pair : Pairs) {
        if (light->fillColor() == pair.dim) {
            light->setFillColor(pair.bright);
            return;
        }
    }
}

void LightOff(LedShape *light)
{
    for (const ColorPair &pair : Pairs) {
        if (light->fillColor() == pair.bright) {
            light->setFillColor(pair.dim);
            return;
        }
    }
}

void ConnectActivityTimer(QTimer *ledTimer, LedShape *activityLight)
{
    ledTimer->setInterval(ActivityFlashMs);
    QObject::connect(ledTimer, &QTimer::timeout, activityLight, [ledTimer, activityLight] {
        LightOff(activityLight);
        ledTimer->stop();
    });
}
