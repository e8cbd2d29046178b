#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Keeps the controls of a freely resizable window in proportion to its size.
// CaptureLayout records the window's size and each control's place (in the
// control's "Tag" property); from then on every resize event of the window
// places each control from that record alone, so rounding never accumulates
// and a size seen before always gives the same layout.
class ProportionalLayout : public QObject
{
    Q_OBJECT

public:
    // Watches window's resize events; owned by the window.
    explicit ProportionalLayout(QWidget *window);

    // controls: the window's own controls, those inside frames included; not
    // the window, its central widget or the internal children that Qt
    // widgets create for themselves (viewports, scroll bars). Objects that
    // are not widgets (timers, actions, the socket, the image list) and menus
    // get an empty Tag and are left alone; every other widget, hidden or
    // disabled, gets "Left, Top, Width, Height" in twips within its parent
    // widget.
    void CaptureLayout(const QList<QObject *> &controls);

    // Places the controls for the window's current size. Does nothing before
    // CaptureLayout.
    void Resize();

    // The window's size in twips when CaptureLayout ran.
    qint32 OrigWidth = 0;
    qint32 OrigHeight = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *const m_window;
    QList<QPointer<QObject>> m_controls;
};

// The property that holds a control's recorded place.
inline constexpr char LayoutTagProperty[] = "Tag";
