// On a desktop whose font is larger than the design's, every window takes
// that size and grows with it: no label, button or check box cuts its text.
#include "accounts/faccount.h"
#include "accounts/fnew.h"
#include "app/designfont.h"
#include "app/fmain.h"
#include "app/storagebox.h"
#include "app/helpwindow.h"
#include "app/twips.h"
#include "app/windowplacement.h"
#include "chooser/ffile.h"
#include "signin/signindialog.h"
#include "watch/intervaldialog.h"
#include "watch/watchedaccountsdialog.h"

#include "sessionfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>

namespace {

// The room a label or button leaves for its text, in its own coordinates.
QRect TextRoom(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    auto *button = qobject_cast<QAbstractButton *>(widget);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QStyle::SubElement contents = qobject_cast<QCheckBox *>(button)      ? QStyle::SE_CheckBoxContents
                                        : qobject_cast<QRadioButton *>(button) ? QStyle::SE_RadioButtonContents
                                                                               : QStyle::SE_PushButtonContents;
    return button->style()->subElementRect(contents, &option, button);
}

QString Text(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->textFormat() == Qt::RichText || label->wordWrap() ? QString() : label->text();
    return static_cast<QAbstractButton *>(widget)->text();
}

// "Login: 38 of 31" for every text of window that does not fit its place,
// the controls under skipped (hidden storage) left out.
QStringList CutTexts(QWidget *window, const QList<QWidget *> &skipped = {})
{
    QStringList cut;
    QList<QWidget *> controls;
    for (QLabel *label : window->findChildren<QLabel *>())
        controls << label;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        controls << button;
    for (QWidget *control : controls) {
        if (std::any_of(skipped.begin(), skipped.end(),
                        [control](QWidget *storage) { return storage->isAncestorOf(control); }))
            continue;
        const QString text = Text(control);
        if (text.isEmpty())
            continue;
        const QFontMetrics metrics(control->font());
        // The ink's height: the line's leading may overlap a button's frame.
        const QSize needed(metrics.size(Qt::TextShowMnemonic, text).width(),
                           metrics.tightBoundingRect(QString(text).remove(u'&')).height());
        const QRect room = TextRoom(control);
        if (needed.width() > room.width() || needed.height() > room.height())
            cut << QStringLiteral("%1: %2x%3 in %4x%5")
                       .arg(text)
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(room.width())
                       .arg(room.height());
    }
    return cut;
}

void UseDesktopFont(double points)
{
    QFont desktop(QStringLiteral("Sans Serif"));
    desktop.setPointSizeF(points);
    QApplication::setFont(desktop);
    FollowDesktopFontSize();
}

} // namespace

class DesktopFontSizesTest : public QObject {
    Q_OBJECT

private slots:
    void textsFit_data();
    void textsFit();
    void rememberedWindowGrowsWithTheFont_data() { textsFit_data(); }
    void rememberedWindowGrowsWithTheFont();
};

void DesktopFontSizesTest::textsFit_data()
{
    QTest::addColumn<double>("points");
    QTest::newRow("design, 8.25 pt") << 8.25;
    QTest::newRow("11 pt") << 11.0;
    QTest::newRow("13 pt") << 13.0;
    QTest::newRow("16 pt") << 16.0;
}

void DesktopFontSizesTest::textsFit()
{
    QFETCH(double, points);
    UseDesktopFont(points);

    FMain main;
    QCOMPARE(main.font().pointSizeF(), points);
    const QList<QWidget *> storage = {main.Frame1, main.Ricezione, main.ListaMessaggi};
    const QStringList cutInMain = CutTexts(&main, storage);
    QVERIFY2(cutInMain.isEmpty(), qPrintable(cutInMain.join(u'\n')));
    // The design keeps its proportions: the button spans the same share of the window.
    const double designShare = double(TwipsToPixels(1335)) / TwipsToPixels(11070);
    QVERIFY(qAbs(double(main.Look->width()) / main.width() - designShare) < 0.01);

    QLabel info;
    FAccount setup(&info, &main);
    FNew created(&main);
    FFile chooser(&main);
    IntervalDialog interval(&main);
    SignInDialog signIn(setup, &main);
    WatchedAccountsDialog watched(&main);
    HelpWindow help(QStringLiteral("GUIDA"), &main);
    for (QWidget *window : std::initializer_list<QWidget *>{&setup, &created, &chooser, &interval, &signIn, &watched,
                                                            &help}) {
        window->show();
        const QStringList cut = CutTexts(window);
        QVERIFY2(cut.isEmpty(), qPrintable(window->windowTitle() + QStringLiteral(":\n") + cut.join(u'\n')));
        window->hide();
    }
}

void DesktopFontSizesTest::rememberedWindowGrowsWithTheFont()
{
    QFETCH(double, points);
    UseDesktopFont(points);
    SessionFixture first(0);
    const QSize needed = first.window.size();
    // The window as it was left while the desktop's font was the design's.
    const QRect left(QPoint(40, 40), QSize(TwipsToPixels(11070), TwipsToPixels(5955) + 20));
    first.window.setGeometry(left);
    QTRY_COMPARE(first.window.geometry(), left);
    SaveWindowPlacement(first.window, first.folder.path());

    FMain next;
    next.Load(first.folder.path());
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QVERIFY(next.width() >= needed.width() && next.height() >= needed.height());
    const QStringList cut = CutTexts(&next, {next.Frame1, next.Ricezione, next.ListaMessaggi});
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
}

int main(int argc, char *argv[])
{
    // Room for the window at 16 pt: the offscreen screen's own 800 x 600 would cut it.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" TALLYBOX_TEST_DATA "/screens/1920x1200.json");
    QApplication app(argc, argv);
    DesktopFontSizesTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_desktopfontsizes.moc"
