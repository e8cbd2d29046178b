/*
 * Drives the six status lights. Each light is a LedShape whose fill moves between the dim and
 * bright colour of one of four pairs, held in the stored 24-bit form and turned into QColor by
 * ColorFromStored. LightOn and LightOff find the current fill in Pairs and switch to the other
 * colour of that pair. ConnectActivityTimer dims the activity light 50 ms after each start. The
 * accessible description follows whether the fill is one of the bright colours.
 */
#include "app/statuslights.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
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

// Indices 0 to 5 match LightSteps; three lights share DarkGreen.
constexpr std::array<quint32, 6> StartColors = {
    LedColors::DarkRed, LedColors::DarkGreen, LedColors::DarkGreen,
    LedColors::DarkGreen, LedColors::DuskyRed, LedColors::Olive,
};

constexpr int ActivityFlashMs = 50;

const char *const LightSteps[] = {"Connesso", "USER accettato", "PASS accettato", "Elenco ricevuto", "Attività",
                                  "Controllo completato"};

bool IsBright(quint32 color)
{
    // Only the four bright colours count as lit; any other fill reads as "spenta".
    return std::any_of(Pairs.begin(), Pairs.end(), [color](const ColorPair &pair) { return pair.bright == color; });
}

QString LitText(quint32 color)
{
    return IsBright(color) ? QStringLiteral("accesa") : QStringLiteral("spenta");
}

} // namespace

QString LightStep(int index)
{
    // There is no bounds check here, so index must be 0 to 5.
    return QString::fromUtf8(LightSteps[index]);
}

quint32 LedStartColor(int index)
{
    // at() throws when the index is out of range.
    return StartColors.at(index);
}

QColor ColorFromStored(quint32 stored)
{
    // Example: DuskyRed 0x404080 gives red 0x80, green 0x40 and blue 0x40.
    return QColor(stored & 0xFF, (stored >> 8) & 0xFF, (stored >> 16) & 0xFF);
}

LedShape::LedShape(quint32 dimColor, QWidget *parent)
    : QWidget(parent)
    , m_fillColor(dimColor)
    , m_borderColor(dimColor)
{
}

void LedShape::setStep(const QString &step)
{
    setAccessibleName(step);
    setAccessibleDescription(LitText(m_fillColor));
}

void LedShape::setFillColor(quint32 stored)
{
    if (m_fillColor == stored)
        return;
    // The description is rewritten only when the lit state flips and a step name has been set;
    // setStep writes the first one.
    const bool litChanges = IsBright(stored) != IsBright(m_fillColor);
    m_fillColor = stored;
    if (litChanges && !accessibleName().isEmpty())
        setAccessibleDescription(LitText(stored));
    update();
}

void LedShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ColorFromStored(m_fillColor));
    painter.setPen(ColorFromStored(m_borderColor));
    painter.setBrush(Qt::NoBrush);
    // Shrinking by one pixel keeps the right and bottom edges of the outline inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void LightOn(LedShape *light)
{
    for (const ColorPair &pair : Pairs) {
        // The first pair whose dim colour matches wins; a fill that is already bright, or any
        // other colour, is left alone.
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
        // Stopping inside the handler makes each start() give a single flash.
        ledTimer->stop();
    });
}
