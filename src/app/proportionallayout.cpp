/*
 * Scales controls with the window. CaptureLayout stores the window's size in twips, and each
 * placed control's geometry as a comma-separated text tag in a property. On every Resize event of
 * the watched window, each tag is read again and scaled by the ratio of the current size to the
 * captured one. Controls are held by QPointer, so one destroyed since the capture is skipped.
 * Menus, menu bars and objects that are not widgets carry an empty tag and are never moved.
 */
#include "app/proportionallayout.h"

#include "app/texthelpers.h"
#include "app/twips.h"

#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Timers, menus, actions, the socket and the image list have no place.
QWidget *PlacedWidget(QObject *control)
{
    auto *widget = qobject_cast<QWidget *>(control);
    if (!widget || qobject_cast<QMenu *>(widget) || qobject_cast<QMenuBar *>(widget))
        return nullptr;
    return widget;
}

// Locale-independent: a blank in place of the sign when not negative.
QString TagNumber(int value)
{
    // Example: 1440 gives " 1440", and -30 gives "-30".
    return value < 0 ? QString::number(value) : u' ' + QString::number(value);
}

QString GeometryTag(const QRect &place)
{
    return QStringList{TagNumber(PixelsToTwips(place.x())), TagNumber(PixelsToTwips(place.y())),
                       TagNumber(PixelsToTwips(place.width())), TagNumber(PixelsToTwips(place.height()))}
        .join(u',');
}

// The field's leading number rounded half to even; 0 when it has none.
int LeadingWholeNumber(const QString &field)
{
    // The clamp keeps a value outside int's range from overflowing the cast.
    const double value = std::nearbyint(LeadingNumber(field));
    return static_cast<int>(std::clamp<double>(value, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}

} // namespace

ProportionalLayout::ProportionalLayout(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
}

void ProportionalLayout::CaptureLayout(const QList<QObject *> &controls)
{
    OrigWidth = PixelsToTwips(m_window->width());
    OrigHeight = PixelsToTwips(m_window->height());
    m_controls.clear();
    for (QObject *control : controls) {
        m_controls.append(control);
        const QWidget *widget = PlacedWidget(control);
        control->setProperty(LayoutTagProperty, widget ? GeometryTag(widget->geometry()) : QString());
    }
}

void ProportionalLayout::Resize()
{
    // A window captured at no size gives no ratio to scale by.
    if (OrigWidth <= 0 || OrigHeight <= 0)
        return;
    // Example: captured at 6000 twips wide and now 9000, the ratio is 1.5. A control tagged at
    // left 1200 goes to 1800 twips before the conversion to pixels.
    const float widthRatio = float(double(PixelsToTwips(m_window->width())) / OrigWidth);
    const float heightRatio = float(double(PixelsToTwips(m_window->height())) / OrigHeight);
    for (const QPointer<QObject> &control : m_controls) {
        QWidget *widget = PlacedWidget(control);
        if (!widget)
            continue;
        // The tag is a copy that TakeField uses up one field at a time, in the order left, top,
        // width, height. A field without a number gives 0.
        QString tag = control->property(LayoutTagProperty).toString();
        const int left = LeadingWholeNumber(TakeField(tag));
        const int top = LeadingWholeNumber(TakeField(tag));
        const int width = LeadingWholeNumber(TakeField(tag));
        const int height = LeadingWholeNumber(TakeField(tag));
        widget->setGeometry(TwipsToPixels(left * double(widthRatio)), TwipsToPixels(top * double(heightRatio)),
                            TwipsToPixels(width * double(widthRatio)), TwipsToPixels(height * double(heightRatio)));
    }
}

bool ProportionalLayout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        Resize();
    // The event is passed on unchanged, so the window still handles its own resize.
    return QObject::eventFilter(watched, event);
}
