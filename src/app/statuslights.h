#pragma once

#include <QWidget>

class QTimer;

// Light colours in the stored 24-bit form: red in the low byte, green in the
// middle byte, blue in the high byte.
namespace LedColors {
inline constexpr quint32 DarkRed = 0x000080;
inline constexpr quint32 Red = 0x0000FF;
inline constexpr quint32 DarkGreen = 0x004000;
inline constexpr quint32 Green = 0x00FF00;
inline constexpr quint32 DuskyRed = 0x404080;
inline constexpr quint32 Orange = 0x0080FF;
inline constexpr quint32 Olive = 0x008080;
inline constexpr quint32 Yellow = 0x00FFFF;
}

// The dim colour that light `Led(index)` (0 to 5) shows at start.
quint32 LedStartColor(int index);

QColor ColorFromStored(quint32 stored);

// A filled rectangle with a 1-pixel border. Fill and border both start in the
// colour given at construction; only the fill ever changes afterwards.
class LedShape : public QWidget
{
    Q_OBJECT

public:
    explicit LedShape(quint32 dimColor, QWidget *parent = nullptr);

    quint32 fillColor() const { return m_fillColor; }
    void setFillColor(quint32 stored);
    quint32 borderColor() const { return m_borderColor; }
    // The session step the light stands for: its accessible name; whether it
    // is lit is its accessible description.
    void setStep(const QString &step);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    quint32 m_fillColor;
    const quint32 m_borderColor;
};

// What the light at this index stands for ("Connesso", ...).
QString LightStep(int index);

// A dim light takes the bright colour of its pair; any other colour stays.
void LightOn(LedShape *light);

// A bright light takes the dim colour of its pair; any other colour stays.
void LightOff(LedShape *light);

// Makes ledTimer the activity flash: interval 50 ms, and each tick dims
// activityLight and stops the timer, so one start() gives one tick. Starting
// it again while it runs restarts the 50 ms, so steady traffic keeps the
// light lit. The caller names the timer and starts it.
void ConnectActivityTimer(QTimer *ledTimer, LedShape *activityLight);
